// The background module as the windows' pages use it.
export * from './config.js'
export * from './cache.js'
export * from './cloud.js'
export { safeBgUrl, cssBgUrl } from './safeUrl.js'
export { glassStyle, bgLayerStyles } from './layerStyles.js'
export { useBgTarget, useMainBackground } from './useBgTarget.js'
export { default as BgLayer } from './BgLayer.vue'
