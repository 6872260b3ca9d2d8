#!/usr/bin/python3
"""A stand-in status area on the test's session bus, and one-shot calls on a status item.

  sni.py watch                       own org.kde.StatusNotifierWatcher; one JSON line per event
  sni.py props SERVICE               the item's properties as JSON (IconPixmap bytes in base64)
  sni.py layout SERVICE              the item's exported menu as a JSON tree
  sni.py click SERVICE LABEL         send "clicked" to the first menu entry with that label
  sni.py activate SERVICE X Y [N [GAP_MS]]   call Activate N times, GAP_MS apart
  sni.py method SERVICE NAME X Y     call ContextMenu or SecondaryActivate

SERVICE is a bus name, or a bus name followed by an object path (what the watcher reports).
"""
import base64
import json
import sys
import time

import gi

gi.require_version('Gio', '2.0')
from gi.repository import Gio, GLib  # noqa: E402

ITEM = 'org.kde.StatusNotifierItem'
WATCHER = 'org.kde.StatusNotifierWatcher'
MENU = 'com.canonical.dbusmenu'

WATCHER_XML = '''<node><interface name="org.kde.StatusNotifierWatcher">
 <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
 <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
 <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
 <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
 <property name="ProtocolVersion" type="i" access="read"/>
 <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
 <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
 <signal name="StatusNotifierHostRegistered"/>
</interface></node>'''


def say(obj):
    print(json.dumps(obj, ensure_ascii=False), flush=True)


def watch():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    items = []

    def on_call(conn, sender, path, iface, method, params, invocation):
        arg = params.unpack()[0]
        if method == 'RegisterStatusNotifierItem':
            # Items name themselves by bus name, or by object path on their own connection.
            service = sender + arg if arg.startswith('/') else arg
            items.append(service)
            conn.emit_signal(None, '/StatusNotifierWatcher', WATCHER, 'StatusNotifierItemRegistered',
                             GLib.Variant('(s)', (service,)))
            say({'event': 'registered', 'service': service, 'arg': arg, 'sender': sender})
        invocation.return_value(None)

    def on_get(conn, sender, path, iface, prop):
        if prop == 'RegisteredStatusNotifierItems':
            return GLib.Variant('as', items)
        if prop == 'IsStatusNotifierHostRegistered':
            return GLib.Variant('b', True)
        return GLib.Variant('i', 0)

    info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
    bus.register_object('/StatusNotifierWatcher', info.interfaces[0], on_call, on_get, None)
    Gio.bus_own_name_on_connection(bus, WATCHER, Gio.BusNameOwnerFlags.NONE,
                                   lambda c, n: say({'event': 'ready'}), lambda c, n: say({'event': 'lost'}))
    GLib.MainLoop().run()


def split(service):
    slash = service.find('/')
    return (service, '/StatusNotifierItem') if slash < 0 else (service[:slash], service[slash:])


def call(bus, dest, path, iface, method, args, reply_type=None):
    return bus.call_sync(dest, path, iface, method, args,
                         GLib.VariantType(reply_type) if reply_type else None,
                         Gio.DBusCallFlags.NONE, 3000, None)


def plain(v):
    if isinstance(v, (bytes, bytearray)):
        return base64.b64encode(bytes(v)).decode()
    if isinstance(v, (list, tuple)):
        return [plain(x) for x in v]
    if isinstance(v, dict):
        return {k: plain(x) for k, x in v.items()}
    return v


def props(bus, service):
    dest, path = split(service)
    reply = call(bus, dest, path, 'org.freedesktop.DBus.Properties', 'GetAll', GLib.Variant('(s)', (ITEM,)), '(a{sv})')
    values = {}
    for key, value in reply.get_child_value(0).unpack().items():
        values[key] = plain(value)
    return values


def layout(bus, service):
    dest, _ = split(service)
    menu = props(bus, service)['Menu']
    reply = call(bus, dest, menu, MENU, 'GetLayout', GLib.Variant('(iias)', (0, -1, [])), '(u(ia{sv}av))')
    revision, root = reply.unpack()

    def node(n):
        ident, properties, children = n
        return {'id': ident, 'props': plain(properties), 'children': [node(c) for c in children]}

    return {'menu': menu, 'revision': revision, 'root': node(root)}


def click(bus, service, label):
    dest, _ = split(service)
    tree = layout(bus, service)
    found = None
    stack = [tree['root']]
    while stack and found is None:
        n = stack.pop(0)
        if n['props'].get('label') == label:
            found = n
        stack.extend(n['children'])
    if found is None:
        raise SystemExit('no menu entry labelled %r' % label)
    call(bus, dest, tree['menu'], MENU, 'Event',
         GLib.Variant('(isvu)', (found['id'], 'clicked', GLib.Variant('i', 0), 0)))
    return {'clicked': found['id']}


def main(argv):
    if argv[0] == 'watch':
        watch()
        return
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    op, service = argv[0], argv[1]
    if op == 'props':
        say(props(bus, service))
    elif op == 'layout':
        say(layout(bus, service))
    elif op == 'click':
        say(click(bus, service, argv[2]))
    elif op in ('activate', 'method'):
        name = 'Activate' if op == 'activate' else argv[2]
        rest = argv[2:] if op == 'activate' else argv[3:]
        x, y = int(rest[0]), int(rest[1])
        count = int(rest[2]) if len(rest) > 2 else 1
        gap = int(rest[3]) if len(rest) > 3 else 0
        dest, path = split(service)
        for i in range(count):
            if i:
                time.sleep(gap / 1000)
            call(bus, dest, path, ITEM, name, GLib.Variant('(ii)', (x, y)))
        say({'called': name, 'times': count})
    else:
        raise SystemExit('unknown operation ' + op)


if __name__ == '__main__':
    main(sys.argv[1:])
