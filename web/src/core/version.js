// Set at build time from the one version the native program carries too.
export const APP_VERSION = __TIDLO_VERSION__

// ISO 8601 UTC text of the moment the page was built, and its date part.
export const BUILD_TIME = __TIDLO_BUILD_TIME__
export const BUILD_DATE = BUILD_TIME.slice(0, 10)
