// Round trip of a command without arguments from the main window's page to the native side and back.
import { startEnv } from '../../tests/e2e/lib/env.js'
import { startApp } from '../../tests/e2e/lib/app.js'

const calls = Number(process.argv[2]) || 2000
const command = process.argv[3] || 'updater_target'

const env = await startEnv()
try {
  const { session } = await startApp(env)
  await session.windowByLabel('main')
  const times = await session.execute(
    `const [n, cmd] = arguments;
     const b = window.__TIDLO_BRIDGE__;
     for (let i = 0; i < 50; i++) await b.invoke(cmd, {});
     // The page's clock is coarse (about 1 ms), so time batches and take each batch's mean.
     const batch = 25, t = [];
     for (let i = 0; i < n; i += batch) {
       const s = performance.now();
       for (let j = 0; j < batch; j++) await b.invoke(cmd, {});
       t.push((performance.now() - s) / batch);
     }
     return t;`,
    [calls, command],
    { timeout: 120000 },
  )
  times.sort((a, b) => a - b)
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))]
  console.log(
    `ipc round trip of ${command} over ${calls} calls (batches of 25): median ${at(0.5).toFixed(3)} ms, ` +
      `p90 ${at(0.9).toFixed(3)} ms, max ${times[times.length - 1].toFixed(3)} ms`,
  )
  await session.deleteSession().catch(() => {})
} finally {
  await env.stop()
}
