// Line drawings on a 24 × 24 grid, stroked only; one entry per icon name.
const ring = (cx, cy, r) => `M${cx + r} ${cy}a${r} ${r} 0 1 1-${2 * r} 0 ${r} ${r} 0 0 1 ${2 * r} 0z`

export const ICON_PATHS = Object.freeze({
  todo: ['M20.5 12a8.5 8.5 0 1 1-4.2-7.3', 'M8.5 11.5l3 3L21 5'],
  note: [
    'M14 3H6.5A1.5 1.5 0 0 0 5 4.5v15A1.5 1.5 0 0 0 6.5 21h11a1.5 1.5 0 0 0 1.5-1.5V8z',
    'M14 3v5h5',
    'M8.5 13h7',
    'M8.5 17h5',
  ],
  calendar: [
    'M5 5h14a1 1 0 0 1 1 1v13a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V6a1 1 0 0 1 1-1z',
    'M8 3v4',
    'M16 3v4',
    'M4 10h16',
  ],
  quadrant: ['M4 4h6.5v6.5H4z', 'M13.5 4H20v6.5h-6.5z', 'M4 13.5h6.5V20H4z', 'M13.5 13.5H20V20h-6.5z'],
  heart: ['M12 20s-7.5-4.6-7.5-10A4.5 4.5 0 0 1 12 7.2 4.5 4.5 0 0 1 19.5 10c0 5.4-7.5 10-7.5 10z'],
  bell: ['M6 16v-5a6 6 0 0 1 12 0v5l1.5 2h-15z', 'M10 20.5a2 2 0 0 0 4 0'],
  refresh: ['M19.5 9A8 8 0 0 0 5 7.5', 'M5 3.5v4h4', 'M4.5 15A8 8 0 0 0 19 16.5', 'M19 20.5v-4h-4'],
  help: [ring(12, 12, 9), 'M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.7.3-1 .9-1 1.7v.5', 'M12 17.5h.01'],
  chevronLeft: ['M14.5 6l-6 6 6 6'],
  chevronRight: ['M9.5 6l6 6-6 6'],
  clock: [ring(12, 12, 9), 'M12 7v5l3.5 2'],
  flag: ['M5 21V4', 'M5 4.5c2.5-1.5 4.5-1.5 7 0s4.5 1.5 7 0v9c-2.5 1.5-4.5 1.5-7 0s-4.5-1.5-7 0'],
  plus: ['M12 5v14', 'M5 12h14'],
  minus: ['M5 12h14'],
  trash: ['M4 7h16', 'M9.5 7V4.5h5V7', 'M6.5 7l1 13h9l1-13', 'M10 11v5.5', 'M14 11v5.5'],
  pencil: ['M15.5 4.5l4 4L8.5 19.5h-4v-4z', 'M13 7l4 4'],
  x: ['M6 6l12 12', 'M18 6L6 18'],
  tag: ['M3.5 12.5v-8a1 1 0 0 1 1-1h8l8 8a1.5 1.5 0 0 1 0 2.1l-6.9 6.9a1.5 1.5 0 0 1-2.1 0z', ring(8, 8, 1)],
  folder: ['M3.5 7V5.5a1 1 0 0 1 1-1h5l2 2.5h8a1 1 0 0 1 1 1v10.5a1 1 0 0 1-1 1h-15a1 1 0 0 1-1-1z'],
  list: ['M9 6h11', 'M9 12h11', 'M9 18h11', 'M4.5 6h.01', 'M4.5 12h.01', 'M4.5 18h.01'],
  layers: ['M12 3.5l8.5 4.5-8.5 4.5L3.5 8z', 'M3.5 12l8.5 4.5 8.5-4.5', 'M3.5 16l8.5 4.5 8.5-4.5'],
  image: [
    'M4.5 4h15a1 1 0 0 1 1 1v14a1 1 0 0 1-1 1h-15a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1z',
    ring(8.5, 9, 1.5),
    'M3.5 17l5-5 4 4 3-3 5 5',
  ],
  check: ['M5 12.5l4.5 4.5L19 7.5'],
  sort: ['M4 6h16', 'M4 12h11', 'M4 18h6'],
  search: [ring(10.5, 10.5, 6.5), 'M15.5 15.5L20 20'],
  maximize: ['M5 5h14v14H5z'],
  star: ['M12 3.5l2.6 5.3 5.9.9-4.3 4.1 1 5.8L12 16.9l-5.2 2.7 1-5.8-4.3-4.1 5.9-.9z'],
  pin: ['M9 3.5h6', 'M10 3.5v6L7 13h10l-3-3.5v-6', 'M12 13v7.5'],
  sliders: [
    'M6 4v5',
    'M6 13v7',
    'M12 4v9',
    'M12 17v3',
    'M18 4v2',
    'M18 10v10',
    ring(6, 11, 2),
    ring(12, 15, 2),
    ring(18, 8, 2),
  ],
})

export const ICON_NAMES = Object.freeze(Object.keys(ICON_PATHS))

// Each drawing as one path: its strokes are separate subpaths, each starting with an absolute move.
export const ICON_DRAWINGS = Object.freeze(
  Object.fromEntries(ICON_NAMES.map((name) => [name, ICON_PATHS[name].join(' ')])),
)
