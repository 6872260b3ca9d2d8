// Set at build time from the one version the native program carries too.
export const APP_VERSION = __TIDLO_VERSION__
