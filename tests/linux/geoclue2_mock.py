'''A GeoClue2 service for python-dbusmock.

Parameters:
  level      AvailableAccuracyLevel (default 8, EXACT)
  level_type "u" (default) or "s", to answer with the wrong type
  behaviour  "locate" (default): Start reports the location below;
             "silent": Start never reports one;
             "quiet": Start sets the location without signalling it;
             "deny": GetClient is refused with AccessDenied;
             "stall": GetClient answers only after three seconds;
             "wrong_types": the location's properties are strings
'''

import dbus

BUS_NAME = 'org.freedesktop.GeoClue2'
MAIN_OBJ = '/org/freedesktop/GeoClue2/Manager'
MAIN_IFACE = 'org.freedesktop.GeoClue2.Manager'
SYSTEM_BUS = True

CLIENT_IFACE = 'org.freedesktop.GeoClue2.Client'
LOCATION_IFACE = 'org.freedesktop.GeoClue2.Location'
CLIENT_PATH = '/org/freedesktop/GeoClue2/Client/1'
LOCATION_PATH = '/org/freedesktop/GeoClue2/Location/1'
DESKTOP_ID = 'io.github.sensorscope.SensorScope'

# Paris, with an unknown altitude and speed, as GeoClue reports them.
LOCATION = {
    'Latitude': 48.8566,
    'Longitude': 2.3522,
    'Accuracy': 25.0,
    'Altitude': -1.7976931348623157e308,
    'Speed': -1.0,
    'Heading': 123.5,
    'Description': 'mock',
}


def location_properties(wrong_types):
    properties = {}
    for name, value in LOCATION.items():
        if isinstance(value, float):
            properties[name] = dbus.String(str(value)) if wrong_types else dbus.Double(value)
        else:
            properties[name] = dbus.String(value)
    properties['Timestamp'] = dbus.Struct((dbus.UInt64(0), dbus.UInt64(0)), signature='tt')
    return properties


def load(mock, parameters):
    level = int(parameters.get('level', 8))
    behaviour = parameters.get('behaviour', 'locate')
    if parameters.get('level_type', 'u') == 's':
        available = dbus.String(str(level))
    else:
        available = dbus.UInt32(level)
    mock.AddProperties(MAIN_IFACE, {'AvailableAccuracyLevel': available, 'InUse': False})

    start = (
        "import dbus\n"
        "if self.Get('%s', 'DesktopId') != '%s':\n"
        "    raise dbus.exceptions.DBusException('no desktop id', name='org.freedesktop.DBus.Error.AccessDenied')\n"
        "if self.Get('%s', 'RequestedAccuracyLevel') != %d:\n"
        "    raise dbus.exceptions.DBusException('wrong level', name='org.freedesktop.DBus.Error.InvalidArgs')\n"
        "self.Set('%s', 'Active', True)\n"
    ) % (CLIENT_IFACE, DESKTOP_ID, CLIENT_IFACE, level, CLIENT_IFACE)
    if behaviour != 'silent':
        start += (
            "if '%s' not in objects:\n"
            "    self.AddObject('%s', '%s', %r, [])\n"
            "self.Set('%s', 'Location', dbus.ObjectPath('%s'))\n"
        ) % (LOCATION_PATH, LOCATION_PATH, LOCATION_IFACE,
             location_properties(behaviour == 'wrong_types'), CLIENT_IFACE, LOCATION_PATH)
    if behaviour not in ('silent', 'quiet'):
        start += (
            "self.EmitSignal('%s', 'LocationUpdated', 'oo', [dbus.ObjectPath('/'), dbus.ObjectPath('%s')])\n"
        ) % (CLIENT_IFACE, LOCATION_PATH)
    stop = "self.Set('%s', 'Active', False)\n" % CLIENT_IFACE

    client_properties = {
        'Location': dbus.ObjectPath('/'),
        'DesktopId': dbus.String(''),
        'RequestedAccuracyLevel': dbus.UInt32(0),
        'DistanceThreshold': dbus.UInt32(0),
        'TimeThreshold': dbus.UInt32(0),
        'Active': dbus.Boolean(False),
    }
    get_client = "import dbus\n"
    if behaviour == 'deny':
        get_client += "raise dbus.exceptions.DBusException('denied', name='org.freedesktop.DBus.Error.AccessDenied')\n"
    if behaviour == 'stall':
        get_client += "import time\ntime.sleep(3)\n"
    get_client += (
        "if '%s' not in objects:\n"
        "    self.AddObject('%s', '%s', %r, [('Start', '', '', %r), ('Stop', '', '', %r)])\n"
        "ret = dbus.ObjectPath('%s')\n"
    ) % (CLIENT_PATH, CLIENT_PATH, CLIENT_IFACE, client_properties, start, stop, CLIENT_PATH)
    mock.AddMethod(MAIN_IFACE, 'GetClient', '', 'o', get_client)
