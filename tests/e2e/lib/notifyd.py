#!/usr/bin/python3
"""A stand-in notification service on the test's session bus; it shows nothing and records every call.

  notifyd.py [--fail SUMMARY]... [--caps CAP,CAP,...]

Owns org.freedesktop.Notifications and prints one JSON line per event: {"event": "ready"} once it owns
the name, then {"event": "call", "method": ..., ...} for every method call. Notify calls carry
app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout and the id answered.
A Notify whose summary is given with --fail is answered with a D-Bus error instead of an id.
"""
import base64
import json
import sys

import gi

gi.require_version('Gio', '2.0')
from gi.repository import Gio, GLib  # noqa: E402

NAME = 'org.freedesktop.Notifications'
PATH = '/org/freedesktop/Notifications'

XML = '''<node><interface name="org.freedesktop.Notifications">
 <method name="Notify">
  <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
  <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
  <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
  <arg type="u" direction="out"/>
 </method>
 <method name="CloseNotification"><arg type="u" direction="in"/></method>
 <method name="GetCapabilities"><arg type="as" direction="out"/></method>
 <method name="GetServerInformation">
  <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
 </method>
 <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
 <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>'''


def say(obj):
    print(json.dumps(obj, ensure_ascii=False), flush=True)


def plain(v):
    if isinstance(v, (bytes, bytearray)):
        return base64.b64encode(bytes(v)).decode()
    if isinstance(v, (list, tuple)):
        return [plain(x) for x in v]
    if isinstance(v, dict):
        return {k: plain(x) for k, x in v.items()}
    return v


def parse(argv):
    fail, caps = set(), ['body']
    i = 0
    while i < len(argv):
        if argv[i] == '--fail' and i + 1 < len(argv):
            fail.add(argv[i + 1])
            i += 2
        elif argv[i] == '--caps' and i + 1 < len(argv):
            caps = [c for c in argv[i + 1].split(',') if c]
            i += 2
        else:
            raise SystemExit('usage: notifyd.py [--fail SUMMARY]... [--caps CAP,...]')
    return fail, caps


def main(argv):
    fail, caps = parse(argv)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    state = {'next': 0}

    def on_call(conn, sender, path, iface, method, params, invocation):
        if method == 'Notify':
            app_name, replaces_id, app_icon, summary, body, actions, hints, expire = params.unpack()
            record = {'event': 'call', 'method': 'Notify', 'sender': sender, 'app_name': app_name,
                      'replaces_id': replaces_id, 'app_icon': app_icon, 'summary': summary, 'body': body,
                      'actions': list(actions), 'hints': plain(hints), 'expire_timeout': expire}
            if summary in fail:
                record['failed'] = True
                say(record)
                invocation.return_dbus_error('org.freedesktop.Notifications.Error.Test', 'refused by the test')
                return
            state['next'] += 1
            nid = replaces_id or state['next']
            record['id'] = nid
            say(record)
            invocation.return_value(GLib.Variant('(u)', (nid,)))
        elif method == 'CloseNotification':
            (nid,) = params.unpack()
            say({'event': 'call', 'method': method, 'id': nid})
            invocation.return_value(None)
            # 3: closed by a call to CloseNotification.
            conn.emit_signal(None, PATH, NAME, 'NotificationClosed', GLib.Variant('(uu)', (nid, 3)))
        elif method == 'GetCapabilities':
            say({'event': 'call', 'method': method})
            invocation.return_value(GLib.Variant('(as)', (caps,)))
        elif method == 'GetServerInformation':
            say({'event': 'call', 'method': method})
            invocation.return_value(GLib.Variant('(ssss)', ('tidlo-test-notifyd', 'tidlo', '1.0', '1.2')))
        else:
            invocation.return_dbus_error('org.freedesktop.DBus.Error.UnknownMethod', method)

    info = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object(PATH, info.interfaces[0], on_call, None, None)
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE,
                                   lambda c, n: say({'event': 'ready'}), lambda c, n: say({'event': 'lost'}))
    GLib.MainLoop().run()


if __name__ == '__main__':
    main(sys.argv[1:])
