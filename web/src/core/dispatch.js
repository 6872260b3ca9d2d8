// Which view a window shows, by its label; first match wins. Anything else, and every page
// outside the app shell, is the main window.
const RULES = [
  [(label) => label.startsWith('qel'), 'qel'],
  [(label) => label === 'float', 'float'],
  [(label) => label === 'datepop', 'datepop'],
  [(label) => label === 'quickpop', 'quickpop'],
  [(label) => label === 'editpop', 'editpop'],
]

export function viewForLabel(label) {
  if (typeof label !== 'string') return 'main'
  for (const [matches, view] of RULES) if (matches(label)) return view
  return 'main'
}
