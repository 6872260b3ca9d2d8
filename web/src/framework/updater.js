import { invoke } from './core.js'
import { listen } from './event.js'

// An offered update, held natively under `rid` until it is installed.
export class Update {
  constructor({ version, currentVersion, body, date, rid }) {
    this.version = version
    this.currentVersion = currentVersion
    this.body = body
    this.date = date
    this.rid = rid
  }

  // Progress comes on an event named for this update, so one download's handler never sees another's.
  async downloadAndInstall(onEvent) {
    const unlisten = onEvent ? await listen(`tidlo://updater-progress/${this.rid}`, (e) => onEvent(e.payload)) : null
    try {
      return await invoke('plugin:updater|download_and_install', { rid: this.rid })
    } finally {
      if (unlisten) await unlisten().catch(() => {})
    }
  }
}

// Resolves with null when there is nothing newer.
export async function check(options = {}) {
  const args = {}
  if (options.target !== undefined) args.target = options.target
  const answer = await invoke('plugin:updater|check', args)
  return answer ? new Update(answer) : null
}
