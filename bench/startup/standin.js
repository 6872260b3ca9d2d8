// Chromium's stand-in for the native bridge, run first in every window before the page's own
// scripts. It answers the calls a start makes the way the program does, from the same data
// (the sign-in record the program's folder holds, the same windows, the same events between
// windows); what it cannot do it still answers, and the bench says so. `config` comes from the
// bench: { label, labels, testServerBase, auth, benchOrigin }.
// eslint-disable-next-line no-unused-vars
function tidloBenchStandin(config) {
  var label = config.label
  var listeners = new Map()
  var nextId = 1
  var channel = new BroadcastChannel('tidlo-bench-events')
  var counts = {}
  var noted = 0

  // Each command once per window to the bench, so it can list what was answered and how.
  function note(cmd, how) {
    var key = cmd + '|' + how
    if (counts[key]) return
    counts[key] = 1
    noted++
    fetch(config.benchOrigin + '/__call', {
      method: 'POST',
      body: JSON.stringify({ label: label, cmd: cmd, how: how }),
      keepalive: true,
    }).catch(function () {})
  }

  function deliver(event, payload) {
    var set = listeners.get(event)
    if (!set) return
    for (var entry of [...set]) {
      try {
        entry[1]({ event: event, id: entry[0], payload: payload })
      } catch (e) {
        console.error(e)
      }
    }
  }
  channel.onmessage = function (m) {
    var d = m.data
    if (d && (d.target === null || d.target === label)) deliver(d.event, d.payload)
  }
  // A broadcast reaches every window, the sender's included.
  function send(target, event, payload) {
    var copy = payload === undefined ? null : JSON.parse(JSON.stringify(payload))
    channel.postMessage({ target: target, event: event, payload: copy })
    if (target === null || target === label) setTimeout(deliver, 0, event, copy)
  }

  var auth = config.auth ? Object.assign({}, config.auth) : null
  var floatBall = null
  var storedLogs = []

  // [how, answer(args)]: "data" answers as the program would from the same state; "no effect"
  // answers as the program does but changes nothing on screen or on disk.
  var table = {
    load_auth_cache: [
      'data',
      function () {
        return auth
      },
    ],
    save_auth_cache: [
      'data',
      function (a) {
        auth = { token: a.token || '', account: a.account || '', refresh_token: a.refreshToken || '' }
        return null
      },
    ],
    clear_auth_cache: [
      'data',
      function () {
        auth = null
        return null
      },
    ],
    load_float_ball: [
      'data',
      function () {
        return floatBall
      },
    ],
    save_float_ball: [
      'data',
      function (a) {
        floatBall = [a.x, a.y]
        return null
      },
    ],
    append_log_lines: [
      'no effect',
      function (a) {
        for (var l of a.lines || []) storedLogs.push(l)
        return null
      },
    ],
    read_logs: [
      'data',
      function () {
        return storedLogs.join('\n')
      },
    ],
    cursor_pos: [
      'data',
      function () {
        return { x: 0, y: 0 }
      },
    ],
    updater_target: [
      'data',
      function () {
        return 'linux-x86_64'
      },
    ],
    cat_pack_base: [
      'data',
      function () {
        return null
      },
    ],
    cat_watch_status: [
      'data',
      function () {
        return { enabled: false, available: false }
      },
    ],
    read_cat_file: [
      'data',
      function () {
        throw 'pack missing'
      },
    ],
    'plugin:updater|check': [
      'no effect',
      function () {
        return null
      },
    ],
    cat_watch_set_enabled: [
      'no effect',
      function () {
        return null
      },
    ],
    'plugin:notification|notify': [
      'no effect',
      function () {
        return null
      },
    ],
    set_tray_todos: [
      'no effect',
      function () {
        return null
      },
    ],
    set_float_glass: [
      'no effect',
      function () {
        return null
      },
    ],
    'plugin:event|listen': [
      'data',
      function () {
        return null
      },
    ],
    'plugin:event|unlisten': [
      'data',
      function () {
        return null
      },
    ],
    'plugin:event|emit': [
      'data',
      function (a) {
        send(null, a.event, a.payload)
        return null
      },
    ],
    'plugin:event|emit_to': [
      'data',
      function (a) {
        send(typeof a.target === 'string' ? a.target : (a.target && a.target.label) || null, a.event, a.payload)
        return null
      },
    ],
    'plugin:autostart|is_enabled': [
      'data',
      function () {
        return false
      },
    ],
    'plugin:notification|is_permission_granted': [
      'data',
      function () {
        return true
      },
    ],
    'plugin:window|get_all_windows': [
      'data',
      function () {
        return config.labels.slice()
      },
    ],
    'plugin:window|is_focused': [
      'data',
      function () {
        return document.hasFocus()
      },
    ],
    'plugin:window|is_visible': [
      'data',
      function () {
        return label === 'main'
      },
    ],
    'plugin:window|scale_factor': [
      'data',
      function () {
        return window.devicePixelRatio || 1
      },
    ],
    'plugin:window|inner_size': [
      'data',
      function () {
        return { width: window.innerWidth, height: window.innerHeight }
      },
    ],
    'plugin:window|outer_size': [
      'data',
      function () {
        return { width: window.outerWidth, height: window.outerHeight }
      },
    ],
    'plugin:window|inner_position': [
      'data',
      function () {
        return { x: window.screenX, y: window.screenY }
      },
    ],
    'plugin:window|outer_position': [
      'data',
      function () {
        return { x: window.screenX, y: window.screenY }
      },
    ],
    'plugin:window|current_monitor': ['data', monitor],
    'plugin:window|primary_monitor': ['data', monitor],
    'plugin:window|available_monitors': [
      'data',
      function () {
        return [monitor()]
      },
    ],
  }
  function monitor() {
    var s = window.screen
    return {
      name: 'screen',
      size: { width: s.width, height: s.height },
      position: { x: 0, y: 0 },
      workArea: { position: { x: 0, y: 0 }, size: { width: s.availWidth, height: s.availHeight } },
      scaleFactor: window.devicePixelRatio || 1,
    }
  }
  // Window operations that change the window: the program does them, the stand-in cannot.
  var windowEffects =
    /^plugin:window\|(show|hide|set_|unminimize|minimize|maximize|unmaximize|set_focus|start_dragging|close|center|request_user_attention)/

  function invoke(cmd, args) {
    cmd = String(cmd)
    var a = args && typeof args === 'object' ? args : {}
    var entry = table[cmd]
    if (entry) {
      note(cmd, entry[0])
      try {
        return Promise.resolve(entry[1](a))
      } catch (e) {
        return Promise.reject(e)
      }
    }
    if (windowEffects.test(cmd)) {
      note(cmd, 'no effect')
      return Promise.resolve(null)
    }
    note(cmd, 'refused')
    return Promise.reject('Command ' + cmd + ' not found')
  }

  function listen(event, fn) {
    var id = nextId++
    var set = listeners.get(event)
    var first = !set
    if (first) listeners.set(event, (set = new Map()))
    set.set(id, fn)
    return (first ? invoke('plugin:event|listen', { event: event }) : Promise.resolve()).then(function () {
      return id
    })
  }

  function unlisten(event, id) {
    var set = listeners.get(event)
    if (!set || !set.delete(id) || set.size > 0) return Promise.resolve()
    listeners.delete(event)
    return invoke('plugin:event|unlisten', { event: event })
  }

  var bridge = {
    label: label,
    invoke: invoke,
    listen: listen,
    unlisten: unlisten,
    convertFileSrc: function (p) {
      return config.benchOrigin + '/__asset/' + encodeURIComponent(p)
    },
  }
  if (config.testServerBase) bridge.testServerBase = config.testServerBase
  Object.defineProperty(window, '__TIDLO_BRIDGE__', { value: Object.freeze(bridge) })
}
