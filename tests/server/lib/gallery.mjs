// The gallery's pictures, drawn on request: a small scene per picture (sky, sun, hills, sea, trees, a cat...),
// the same at every width and on every run, so that the background studio's pictures can be told apart.
import { encodeRaw } from './png.mjs'

// Folder → pictures with their full size; a thumbnail keeps the picture's aspect.
export const GALLERY = {
  '壁纸/二十四节气': ['立春', '雨水', '惊蛰', '春分', '清明', '谷雨', '立夏', '小满'].map((name) => ({
    name,
    w: 1280,
    h: 720,
  })),
  '壁纸/风景': ['湖光', '雪山', '海岸', '森林', '草原'].map((name) => ({ name, w: 1280, h: 720 })),
  插画: [
    { name: '猫咪', w: 960, h: 1200 },
    { name: '咖啡', w: 1080, h: 1080 },
    { name: '书房', w: 900, h: 1200 },
  ],
}

// ---- drawing ----
// Coordinates are in picture heights: y runs 0..1 from the top, x runs 0..aspect from the left, so shapes keep
// their form at every size. A layer answers its coverage (0..1) and colour at a point (`px` is one pixel); its
// `box` [x0, y0, x1, y1], when it has one, bounds where it covers anything, so the rest is skipped.

const clamp01 = (t) => (t < 0 ? 0 : t > 1 ? 1 : t)
const mix = (a, b, t) => [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t]
// Coverage of the inside of a signed distance (negative inside), smoothed over one pixel.
const edge = (d, px) => clamp01(0.5 - d / px)

function rng(seed) {
  let a = seed >>> 0
  return () => {
    a = (a + 0x6d2b79f5) >>> 0
    let t = a
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}

function hsl(h, s, l) {
  const k = (n) => (n + h / 30) % 12
  const a = s * Math.min(l, 1 - l)
  const f = (n) => l - a * Math.max(-1, Math.min(k(n) - 3, 9 - k(n), 1))
  return [f(0) * 255, f(8) * 255, f(4) * 255]
}

const sky = (top, bottom) => ({ cover: () => 1, color: (x, y) => mix(top, bottom, clamp01(y)) })

const disc = (cx, cy, r, color) => ({
  box: [cx - r, cy - r, cx + r, cy + r],
  cover: (x, y, px) => edge(Math.hypot(x - cx, y - cy) - r, px),
  color: () => color,
})

// Ground below a wavy line; `dark` shades it towards its foot.
function hills(base, amp, waves, color, dark = color) {
  const line = (x) => base + (amp * waves.reduce((s, [f, p]) => s + Math.sin(x * f + p), 0)) / waves.length
  return {
    box: [-Infinity, base - amp, Infinity, Infinity],
    cover: (x, y, px) => edge(line(x) - y, px),
    color: (x, y) => mix(color, dark, clamp01((y - base) / (1 - base + 1e-6))),
  }
}

// Peaks as triangles over a common foot; with `snow`, white caps down to that depth below each top.
function peaks(list, foot, color, snow) {
  const top = (x) => {
    let t = foot
    for (const [cx, h, half] of list) t = Math.min(t, foot - h * Math.max(0, 1 - Math.abs(x - cx) / half))
    return t
  }
  return {
    box: [-Infinity, foot - Math.max(...list.map(([, h]) => h)), Infinity, Infinity],
    cover: (x, y, px) => edge(top(x) - y, px),
    color: (x, y) => (snow && y < top(x) + snow * (0.75 + 0.25 * Math.sin(x * 40)) ? [246, 248, 252] : color),
  }
}

function rect(x0, y0, x1, y1, color, radius = 0) {
  const cx = (x0 + x1) / 2
  const cy = (y0 + y1) / 2
  const hx = (x1 - x0) / 2 - radius
  const hy = (y1 - y0) / 2 - radius
  return {
    box: [x0, y0, x1, y1],
    cover: (x, y, px) => {
      const qx = Math.abs(x - cx) - hx
      const qy = Math.abs(y - cy) - hy
      return edge(Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - radius, px)
    },
    color: () => color,
  }
}

// An upright triangle (a tree, an ear) from its apex down to its base.
function spire(cx, top, bottom, half, color) {
  return {
    box: [cx - half, top, cx + half, bottom],
    cover: (x, y, px) => {
      const w = half * clamp01((y - top) / (bottom - top))
      return edge(Math.abs(x - cx) - w, px) * edge(y - bottom, px) * edge(top - y, px)
    },
    color: () => color,
  }
}

// Level stripes: the sea with its swell, or rain when slanted.
function stripes(y0, y1, period, color, { slant = 0, width = 0.35 } = {}) {
  return {
    box: [-Infinity, y0, Infinity, y1],
    cover: (x, y, px) => {
      const s = ((y + x * slant) / period) % 1
      return edge(Math.abs(s - 0.5) * period - (width * period) / 2, px) * 0.55
    },
    color: () => color,
  }
}

function dots(count, box, size, color, random) {
  const list = Array.from({ length: count }, () => [
    box[0] + random() * (box[2] - box[0]),
    box[1] + random() * (box[3] - box[1]),
    size * (0.5 + random()),
  ])
  // Points come row by row: keep the dots that reach the current row.
  let rowY = NaN
  let row = []
  return {
    box: [box[0] - 1.5 * size, box[1] - 1.5 * size, box[2] + 1.5 * size, box[3] + 1.5 * size],
    cover: (x, y, px) => {
      if (y !== rowY) {
        rowY = y
        row = list.filter(([, cy, r]) => Math.abs(y - cy) <= r + px)
      }
      let c = 0
      for (const [cx, cy, r] of row) {
        if (Math.abs(x - cx) > r + px) continue
        c = Math.max(c, edge(Math.hypot(x - cx, y - cy) - r, px))
      }
      return c
    },
    color: () => color,
  }
}

// ---- scenes ----

const cloud = (cx, cy, r, color) => [
  disc(cx - r, cy + r * 0.25, r * 0.7, color),
  disc(cx, cy, r, color),
  disc(cx + r, cy + r * 0.3, r * 0.65, color),
]

// The first eight solar terms, early spring to early summer: sky, sun, two rows of hills and the term's weather.
const TERMS = [
  {
    sky: [
      [250, 206, 196],
      [255, 240, 222],
    ],
    sun: [0.15, 0.35, [255, 170, 120]],
    hills: [
      [196, 222, 150],
      [150, 200, 120],
    ],
    with: 'blossom',
  },
  {
    sky: [
      [140, 160, 184],
      [212, 222, 230],
    ],
    hills: [
      [120, 170, 150],
      [80, 140, 120],
    ],
    with: 'rain',
  },
  {
    sky: [
      [58, 64, 96],
      [140, 140, 166],
    ],
    hills: [
      [70, 110, 80],
      [44, 80, 60],
    ],
    with: 'storm',
  },
  {
    sky: [
      [96, 170, 236],
      [214, 236, 250],
    ],
    sun: [0.5, 0.16, [255, 226, 110]],
    hills: [
      [130, 200, 90],
      [86, 170, 70],
    ],
    with: 'butterflies',
  },
  {
    sky: [
      [186, 212, 204],
      [236, 242, 232],
    ],
    hills: [
      [150, 196, 150],
      [110, 164, 120],
    ],
    with: 'drizzle',
  },
  {
    sky: [
      [120, 150, 130],
      [200, 214, 196],
    ],
    hills: [
      [96, 150, 90],
      [70, 126, 70],
    ],
    with: 'terraces',
  },
  {
    sky: [
      [50, 140, 230],
      [186, 224, 252],
    ],
    sun: [0.82, 0.2, [255, 236, 140]],
    hills: [
      [60, 160, 80],
      [30, 120, 60],
    ],
    with: 'clouds',
  },
  {
    sky: [
      [116, 176, 228],
      [250, 234, 190],
    ],
    sun: [0.3, 0.22, [255, 214, 100]],
    hills: [
      [226, 196, 96],
      [200, 160, 60],
    ],
    with: 'grain',
  },
]

function solarTerm(index, aspect, random) {
  const t = TERMS[index % TERMS.length]
  const layers = [sky(...t.sky)]
  if (t.sun) layers.push(disc(aspect * t.sun[0], t.sun[1], 0.08, t.sun[2]))
  if (t.with === 'storm')
    layers.push(...cloud(aspect * 0.3, 0.16, 0.1, [90, 92, 116]), ...cloud(aspect * 0.72, 0.12, 0.12, [100, 100, 126]))
  if (t.with === 'clouds')
    layers.push(
      ...cloud(aspect * 0.25, 0.2, 0.07, [255, 255, 255]),
      ...cloud(aspect * 0.55, 0.12, 0.05, [250, 252, 255]),
    )
  const back = hills(
    0.56,
    0.08,
    [
      [2 + index, random() * 6],
      [5 + index, random() * 6],
    ],
    t.hills[0],
  )
  const front = hills(
    0.72,
    0.06,
    [
      [3 + index, random() * 6],
      [9, random() * 6],
    ],
    t.hills[1],
    mix(t.hills[1], [0, 0, 0], 0.25),
  )
  layers.push(back, front)
  if (t.with === 'terraces') layers.push(stripes(0.66, 1, 0.035, [190, 220, 200], { width: 0.1 }))
  if (t.with === 'blossom') layers.push(dots(40, [0, 0.05, aspect, 0.8], 0.012, [250, 150, 180], random))
  if (t.with === 'butterflies') layers.push(dots(14, [0.1, 0.4, aspect - 0.1, 0.8], 0.01, [255, 240, 90], random))
  if (t.with === 'grain') layers.push(dots(60, [0, 0.7, aspect, 1], 0.007, [250, 230, 150], random))
  if (t.with === 'rain') layers.push(stripes(0, 1, 0.04, [230, 238, 248], { slant: 0.35, width: 0.1 }))
  if (t.with === 'drizzle')
    layers.push(
      stripes(0, 1, 0.06, [245, 248, 250], { slant: 0.15, width: 0.06 }),
      dots(20, [0, 0.3, aspect, 0.9], 0.01, [255, 255, 255], random),
    )
  if (t.with === 'storm') {
    const x = aspect * 0.66
    layers.push(
      spire(x, 0.2, 0.42, 0.025, [255, 236, 120]),
      spire(x - 0.03, 0.38, 0.6, 0.02, [255, 236, 120]),
      stripes(0.2, 1, 0.035, [190, 196, 220], { slant: 0.5, width: 0.1 }),
    )
  }
  return layers
}

const LANDSCAPES = {
  湖光: (aspect, random) => [
    sky([120, 170, 222], [236, 226, 206]),
    peaks(
      [
        [aspect * 0.3, 0.28, 0.35],
        [aspect * 0.62, 0.22, 0.3],
      ],
      0.55,
      [96, 120, 140],
    ),
    rect(-1, 0.55, aspect + 1, 2, [86, 142, 186]),
    stripes(0.58, 1, 0.05, [200, 226, 240], { width: 0.12 }),
    disc(aspect * 0.8, 0.18, 0.06, [255, 250, 230]),
  ],
  雪山: (aspect) => [
    sky([64, 108, 176], [196, 214, 236]),
    peaks(
      [
        [aspect * 0.25, 0.42, 0.4],
        [aspect * 0.55, 0.58, 0.42],
        [aspect * 0.85, 0.38, 0.35],
      ],
      0.8,
      [92, 102, 128],
      0.12,
    ),
    hills(
      0.82,
      0.03,
      [
        [4, 1],
        [9, 2],
      ],
      [68, 110, 82],
      [44, 80, 60],
    ),
  ],
  海岸: (aspect, random) => [
    sky([255, 176, 120], [255, 228, 186]),
    disc(aspect * 0.35, 0.5, 0.13, [255, 120, 72]),
    rect(-1, 0.5, aspect + 1, 2, [42, 104, 160]),
    stripes(0.52, 0.8, 0.04, [130, 190, 220], { width: 0.2 }),
    hills(
      0.8,
      0.04,
      [
        [2, 0.3],
        [5, 1.7],
      ],
      [232, 206, 152],
      [210, 180, 120],
    ),
    dots(5, [aspect * 0.55, 0.15, aspect * 0.95, 0.35], 0.006, [60, 60, 70], random),
  ],
  森林: (aspect, random) => {
    const trees = []
    for (let i = 0; i < 14; i++) {
      const cx = (i + 0.3 + random() * 0.4) * (aspect / 14)
      const top = 0.25 + random() * 0.25
      trees.push(spire(cx, top, 0.85, 0.05 + random() * 0.03, mix([28, 92, 52], [60, 130, 70], random())))
    }
    return [
      sky([168, 210, 190], [232, 240, 214]),
      hills(
        0.62,
        0.04,
        [
          [3, 0.5],
          [8, 2],
        ],
        [120, 160, 110],
      ),
      ...trees,
      rect(-1, 0.84, aspect + 1, 2, [70, 100, 60]),
    ]
  },
  草原: (aspect, random) => [
    sky([92, 168, 236], [206, 232, 250]),
    disc(aspect * 0.78, 0.22, 0.09, [255, 214, 90]),
    ...cloud(aspect * (0.2 + random() * 0.1), 0.2, 0.06, [250, 252, 255]),
    ...cloud(aspect * (0.45 + random() * 0.1), 0.3, 0.045, [244, 248, 255]),
    hills(
      0.6,
      0.05,
      [
        [2, 0.2],
        [4, 1.3],
      ],
      [150, 200, 90],
      [110, 168, 70],
    ),
    hills(
      0.75,
      0.04,
      [
        [3, 2.2],
        [6, 0.4],
      ],
      [120, 178, 70],
      [86, 140, 50],
    ),
  ],
}

const ILLUSTRATIONS = {
  猫咪: (aspect) => {
    const cx = aspect / 2
    const fur = [70, 64, 80]
    return [
      sky([255, 214, 190], [250, 236, 220]),
      disc(cx, 0.74, 0.24, fur),
      disc(cx, 0.42, 0.17, fur),
      spire(cx - 0.11, 0.2, 0.36, 0.065, fur),
      spire(cx + 0.11, 0.2, 0.36, 0.065, fur),
      disc(cx - 0.065, 0.41, 0.028, [250, 220, 110]),
      disc(cx + 0.065, 0.41, 0.028, [250, 220, 110]),
      disc(cx, 0.47, 0.014, [240, 150, 160]),
      rect(-1, 0.93, aspect + 1, 2, [200, 150, 120]),
    ]
  },
  咖啡: (aspect) => {
    const cx = aspect / 2
    return [
      sky([120, 86, 64], [196, 156, 120]),
      rect(cx - 0.36, 0.74, cx + 0.36, 0.79, [245, 238, 228], 0.02),
      disc(cx + 0.22, 0.52, 0.09, [245, 238, 228]),
      disc(cx + 0.22, 0.52, 0.05, [160, 120, 92]),
      rect(cx - 0.22, 0.38, cx + 0.2, 0.74, [245, 238, 228], 0.05),
      rect(cx - 0.19, 0.4, cx + 0.17, 0.45, [92, 56, 36], 0.02),
      ...[-0.1, 0, 0.1].map((dx, i) =>
        rect(cx + dx - 0.012, 0.12 + i * 0.03, cx + dx + 0.012, 0.32, [236, 226, 214], 0.012),
      ),
    ]
  },
  书房: (aspect, random) => {
    const layers = [sky([236, 224, 204], [214, 196, 170]), rect(0.08, 0.08, aspect - 0.08, 0.9, [132, 90, 60], 0.01)]
    for (let shelf = 0; shelf < 4; shelf++) {
      const y1 = 0.28 + shelf * 0.2
      layers.push(rect(0.1, y1, aspect - 0.1, y1 + 0.02, [96, 62, 40]))
      let x = 0.12
      while (x < aspect - 0.16) {
        const w = 0.03 + random() * 0.03
        const h = 0.1 + random() * 0.06
        layers.push(rect(x, y1 - h, x + w, y1, hsl(random() * 360, 0.5, 0.5), 0.004))
        x += w + 0.006 + (random() < 0.15 ? 0.05 : 0)
      }
    }
    return layers
  },
}

function sceneOf(dir, index, name, aspect) {
  const random = rng(
    0x9e3779b1 ^
      (index * 2654435761) ^
      [...`${dir}/${name}`].reduce((h, c) => Math.imul(h ^ c.codePointAt(0), 16777619), 2166136261),
  )
  if (dir.includes('节气')) return solarTerm(index, aspect, random)
  const draw = LANDSCAPES[name] ?? ILLUSTRATIONS[name]
  if (draw) return draw(aspect, random)
  return [
    sky(hsl(index * 47, 0.5, 0.6), hsl(index * 47 + 140, 0.5, 0.8)),
    disc(aspect / 2, 0.5, 0.25, hsl(index * 47 + 60, 0.6, 0.5)),
  ]
}

// The picture at `index` of folder `dir`, `width` px wide (its full width when none), as a PNG.
export function galleryPicture(dir, index, width) {
  const pic = GALLERY[dir][index]
  const w = width ?? pic.w
  const h = Math.max(1, Math.round((w * pic.h) / pic.w))
  const layers = sceneOf(dir, index, pic.name, pic.w / pic.h)
  const px = 1 / h
  const stride = w * 3 + 1
  const raw = Buffer.alloc(stride * h)
  const far = [-Infinity, -Infinity, Infinity, Infinity]
  for (let j = 0; j < h; j++) {
    const y = (j + 0.5) / h
    const row = layers.map((l) => [l, l.box ?? far]).filter(([, b]) => y >= b[1] - px && y <= b[3] + px)
    for (let i = 0; i < w; i++) {
      const x = (i + 0.5) / h
      let r = 0
      let g = 0
      let b = 0
      for (const [layer, box] of row) {
        if (x < box[0] - px || x > box[2] + px) continue
        const a = layer.cover(x, y, px)
        if (a <= 0) continue
        const c = layer.color(x, y)
        r += (c[0] - r) * a
        g += (c[1] - g) * a
        b += (c[2] - b) * a
      }
      const o = j * stride + 1 + i * 3
      raw[o] = Math.round(r)
      raw[o + 1] = Math.round(g)
      raw[o + 2] = Math.round(b)
    }
  }
  return encodeRaw(w, h, raw, false)
}
