import { fileURLToPath } from 'node:url'
import page from '../../web/vite.config.js'

const here = (p) => fileURLToPath(new URL(p, import.meta.url))

// The page's own build settings, run over the benchmark file instead of the page's tests.
export default {
  ...page,
  root: here('../../web'),
  test: { ...page.test, include: [here('./sync.bench.test.js')], testTimeout: 300000, globals: true },
}
