// What the screen shows in a rectangle (read from the X server through xshot.py), and its brightness.
import { execFile } from 'node:child_process'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const SCRIPT = path.join(path.dirname(fileURLToPath(import.meta.url)), 'xshot.py')
// Debian's interpreter: python3-gi and the GDK typelib are installed for it.
const PYTHON = process.env.TIDLO_E2E_PYTHON ?? '/usr/bin/python3'

function xshot(env, args) {
  return new Promise((resolve, reject) => {
    execFile(
      PYTHON,
      [SCRIPT, ...args.map(String)],
      { env: env.vars(), timeout: 10000, encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 },
      (err, stdout, stderr) => {
        if (err) reject(new Error(`xshot.py ${args.join(' ')}: ${err.message} ${stderr}`))
        else resolve(JSON.parse(stdout))
      },
    )
  })
}

// { width, height, rgb: Buffer of width*height*3 bytes } for the root-window rectangle.
export async function screenRegion(env, { x, y, width, height }) {
  const out = await xshot(env, [x, y, width, height])
  return { width: out.width, height: out.height, rgb: Buffer.from(out.rgb, 'base64') }
}

// Whether a compositor runs on the test's display.
export function composited(env) {
  return xshot(env, ['composited'])
}

// The median brightness (0..255, Rec. 709 weights) of a region's pixels and the share brighter than `light`.
export function brightness(region, light = 200) {
  const values = []
  const { rgb } = region
  for (let i = 0; i + 2 < rgb.length; i += 3) values.push(0.2126 * rgb[i] + 0.7152 * rgb[i + 1] + 0.0722 * rgb[i + 2])
  values.sort((a, b) => a - b)
  const median = values.length ? values[values.length >> 1] : 0
  return { median: Math.round(median), lightShare: values.filter((v) => v > light).length / (values.length || 1) }
}
