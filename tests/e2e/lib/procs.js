// Process trees and their memory, read from /proc.
import { readdirSync, readFileSync, readlinkSync } from 'node:fs'
import path from 'node:path'

function readProc(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
    const close = stat.lastIndexOf(')')
    const comm = stat.slice(stat.indexOf('(') + 1, close)
    const fields = stat.slice(close + 2).split(' ')
    let exe = null
    try {
      exe = readlinkSync(`/proc/${pid}/exe`)
    } catch {
      /* not ours to read, or gone */
    }
    return { pid, ppid: Number(fields[1]), state: fields[0], comm, exe }
  } catch {
    return null
  }
}

// Every live process: pid -> { pid, ppid, state, comm, exe }.
export function processTable() {
  const table = new Map()
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    const p = readProc(Number(name))
    if (p) table.set(p.pid, p)
  }
  return table
}

// The pids below `root` (not including it), children before grandchildren.
export function descendants(root, table = processTable()) {
  const kids = new Map()
  for (const p of table.values()) {
    if (!kids.has(p.ppid)) kids.set(p.ppid, [])
    kids.get(p.ppid).push(p.pid)
  }
  const out = []
  const queue = [...(kids.get(root) ?? [])]
  while (queue.length) {
    const pid = queue.shift()
    out.push(pid)
    queue.push(...(kids.get(pid) ?? []))
  }
  return out
}

// The executable's file name (comm is cut at 15 characters: "WebKitWebProces").
export function exeName(p) {
  if (p.exe) return path.basename(p.exe.replace(/ \(deleted\)$/, ''))
  return p.comm
}

// Descendants of `root` whose executable is named `name` (zombies excluded).
export function childrenNamed(root, name) {
  const table = processTable()
  return descendants(root, table)
    .map((pid) => table.get(pid))
    .filter((p) => p && p.state !== 'Z' && exeName(p) === name)
}

// Pss of one process in kB (0 when it is gone).
export function pssOf(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8')
    const m = text.match(/^Pss:\s+(\d+) kB/m)
    return m ? Number(m[1]) : 0
  } catch {
    return 0
  }
}

// Sum of Pss (kB) over `pids`, with the share of each executable name.
export function pssOfPids(pids) {
  const table = processTable()
  const byName = {}
  let total = 0
  for (const pid of pids) {
    const kb = pssOf(pid)
    total += kb
    const p = table.get(pid)
    const name = p ? exeName(p) : String(pid)
    byName[name] = (byName[name] ?? 0) + kb
  }
  return { totalKb: total, byName }
}

// Pss (kB) of `root` and everything below it.
export function pssOfTree(root) {
  return pssOfPids([root, ...descendants(root)])
}

// Pids whose environment holds `key=value` (finds daemonised helpers that left the tree).
export function pidsWithEnv(key, value) {
  const needle = `${key}=${value}`
  const out = []
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    try {
      const envs = readFileSync(`/proc/${name}/environ`, 'latin1').split('\0')
      if (envs.includes(needle)) out.push(Number(name))
    } catch {
      /* gone or not readable */
    }
  }
  return out
}
