#!/usr/bin/env python3
"""The include graph between the rooms of the tree, checked against the
one-way rule: production code of a room includes only its own headers and
the public headers (an include/ folder) of the rooms it may use, listed in
USES; tests, fixtures, fuzz targets and benchmarks may also use any room's
public headers and test fixtures (a testing/ folder), never another room's
private headers. Prints the graph of production includes; exits 1 with the
offending lines when the rule is broken.

  scripts/room_deps.py [checkout]
"""
import collections
import os
import re
import subprocess
import sys

# Room (a folder, the longest match wins) -> the rooms its production code uses.
USES = {
    # The Windows stand-in: win32, substrate, busenum and machine_protocol
    # share its types and status codes; none uses another's private headers.
    'platform': [],
    'common': ['platform'],
    'can/wire': ['common', 'platform'],
    'can/orbalink': ['can/wire', 'common', 'platform'],
    'gateways/netaccess': ['platform'],
    'gateways/serial': ['gateways/netaccess', 'common', 'platform'],
    'gateways/socketcand': ['gateways/netaccess', 'can', 'common', 'platform'],
    'gateways/slcan': ['can', 'common', 'platform'],
    'machine': ['gateways', 'can', 'common', 'platform'],
    'driver': ['common', 'platform'],
    'tools/enumclient': ['common', 'platform'],
    'bridge': ['tools/enumclient', 'can', 'common', 'platform'],
    'tools/portsweep': ['common', 'platform'],
    'tools/roadshow': ['tools/portsweep', 'bridge', 'can', 'common', 'platform'],
    'manager': ['bridge', 'can', 'common', 'platform'],
    'testing': [],
    'tests': [],
    'bench': [],
}
# Folders whose files are test code wherever they stand.
TEST_PARTS = {'tests', 'testing', 'fuzz', 'bench'}
SOURCE = re.compile(r'\.(h|cpp|c)$')
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def room_of(path):
    best = None
    for room in USES:
        if path == room or path.startswith(room + '/'):
            if best is None or len(room) > len(best):
                best = room
    return best


def component_of(path):
    """The folder a private header belongs to: the room, or for a room of
    parts (platform/..., manager/...) its first sub-folder."""
    room = room_of(path)
    rest = path[len(room) + 1:].split('/')
    if room in ('platform', 'manager') and len(rest) > 1:
        return room + '/' + rest[0]
    return room


def is_test_code(path):
    return any(part in TEST_PARTS for part in path.split('/')[:-1])


def may_use(room, target):
    if target == room:
        return True
    return any(target == used or target.startswith(used + '/') for used in USES[room])


def resolve(files, by_suffix, including, header):
    beside = os.path.normpath(os.path.join(os.path.dirname(including), header))
    if beside in files:
        return beside
    found = by_suffix.get(header, [])
    public = [f for f in found if f.endswith('/include/' + header)]
    return (public or found or [None])[0]


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.getcwd()
    listed = subprocess.check_output(['git', '-C', top, 'ls-files'], text=True).split('\n')
    files = {f for f in listed if SOURCE.search(f) and room_of(f)}
    by_suffix = collections.defaultdict(list)
    for f in sorted(files):
        parts = f.split('/')
        for i in range(1, len(parts)):
            by_suffix['/'.join(parts[i:])].append(f)
    graph = collections.Counter()
    faults = []
    for f in sorted(files):
        with open(os.path.join(top, f), errors='replace') as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(files, by_suffix, f, match.group(1))
                if target is None:
                    continue
                where = f'{f}:{number}: includes {target}'
                if component_of(target) != component_of(f):
                    if '/include/' not in target and not (
                            is_test_code(f) and is_test_code(target)):
                        faults.append(where + ' (a private header of another room)')
                source_room, target_room = room_of(f), room_of(target)
                if is_test_code(f):
                    continue
                if is_test_code(target):
                    faults.append(where + ' (production code including test code)')
                elif not may_use(source_room, target_room):
                    faults.append(where + f' ({source_room} may not use {target_room})')
                elif source_room != target_room:
                    graph[(source_room, target_room)] += 1
    for (source_room, target_room), count in sorted(graph.items()):
        print(f'{source_room:28} -> {target_room:28} {count}')
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
