# Upgrades the firmware of modules through orvctl's campaign (orvctl fwup).

from __future__ import annotations

DOCUMENTATION = r'''
module: firmware
short_description: Upgrade the firmware of serial-to-Ethernet modules
description:
  - Loads a firmware file into modules through C(orvctl fwup), a campaign with its own BOOTP and
    TFTP server on the host the task runs on (UDP ports 9, 67 and 69, which need root or the capability
    the OrvCfg package grants C(orvctl)).
  - With O(expect_version), modules that already answer with that version are left alone and
    reported unchanged, and each upgraded module must come back with it.
  - A module that fails fails the task, which names it with its outcome; every module's outcome is
    returned all the same.
version_added: 1.0.0
options:
  file:
    description:
      - The firmware file on the host the task runs on; its first four bytes are the firmware tag.
    type: path
    required: true
  modules:
    description:
      - The modules, each a C(mac) and an C(ip) (the address it gets back after the upgrade),
        as a dictionary (the entries of this collection's C(facts) module serve) or a text
        C(MAC,IP).
    type: list
    elements: raw
    required: true
  expect_version:
    description:
      - The version the file brings. Modules answering the search before the campaign with it are
        left alone (C(--skip-version)); upgraded ones are proven to come back with it
        (C(--verify --expect-version)).
    type: str
  verify:
    description:
      - After each transfer, search until the module answers again and report its version
        (C(--verify)); on with O(expect_version).
    type: bool
    default: false
  parallel:
    description: At most this many modules are upgraded at once (C(--parallel), 1 to 64).
    type: int
  retries:
    description: A module that failed is started again up to this many more times (C(--retries)).
    type: int
  wait_s:
    description: How long each step waits for the module, in seconds (C(--wait-s)).
    type: int
  verify_wait_s:
    description: How long the proof searches for an upgraded module, in seconds (C(--verify-wait-s)).
    type: int
  local:
    description:
      - The local address that serves the upgrade (C(--local)); without it, the one on each
        module's subnet.
    type: str
extends_documentation_fragment:
  - orvcfg.fleet.orvctl
attributes:
  check_mode:
    support: full
    description:
      - Searches (C(orvctl search)) and lists which modules would be upgraded; nothing is sent to them.
      - Fails as the run would for a file that cannot be read, a module listed twice (or two with one
        address) and a module the search does not find.
  diff_mode:
    support: none
author:
  - OrvCfg developers
'''

EXAMPLES = r'''
- name: Bring line A to V2.0; modules already on it are left alone
  orvcfg.fleet.firmware:
    file: /srv/orvcfg/fw-2.0.bin
    expect_version: V2.0
    modules:
      - {mac: 0A1B2C3D4E01, ip: 192.168.1.101}
      - 0A1B2C3D4E02,192.168.1.102
    parallel: 4
    retries: 1

- name: Upgrade every module the facts found
  orvcfg.fleet.firmware:
    file: /srv/orvcfg/fw-2.0.bin
    expect_version: V2.0
    modules: "{{ found.modules }}"
'''

RETURN = r'''
changed:
  description: Whether any module was sent into its upgrade (in check mode, would be upgraded).
  returned: always
  type: bool
modules:
  description:
    - One entry per module as C(orvctl fwup --json) reports it (C(mac), C(ip), C(result),
      C(outcome), C(step), C(note), C(attempts), C(version_before), C(version), ...).
    - In check mode C(mac), C(ip), C(version_before) (what the module answered the search, or
      null) and C(outcome), C(would be upgraded), C(already current) or C(not found) (the search
      did not find it, so the run would never reach it; the task fails).
  returned: always
  type: list
  elements: dict
  sample:
    - {mac: 0A1B2C3D4E01, ip: 192.168.1.101, result: success, outcome: upgraded, version_before: V1.0, version: V2.0}
    - {mac: 0A1B2C3D4E02, ip: 192.168.1.102, result: already current, outcome: already current, version_before: V2.0}
failed_modules:
  description: "The modules that failed, each as C(MAC IP: outcome: note)."
  returned: always
  type: list
  elements: str
'''

import re

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.orvcfg.fleet.plugins.module_utils.orvctl import Orvctl, common_argument_spec

# Outcomes of a module that was never sent into its upgrade mode, or was only asked to.
_UNTOUCHED = ('already current', 'not started', 'never reached')


def mac_key(mac):
    return re.sub(r'[^0-9A-F]', '', mac.upper())


def module_pair(item, module):
    if isinstance(item, dict) and item.get('mac') and item.get('ip'):
        return str(item['mac']), str(item['ip'])
    if isinstance(item, str) and item.count(',') == 1:
        mac, ip = (part.strip() for part in item.split(','))
        if mac and ip:
            return mac, ip
    module.fail_json(msg='modules: %r is neither {mac: ..., ip: ...} nor "MAC,IP"' % (item,))


def check_refusal(path, pairs):
    """Why the campaign would be refused before it starts, as orvctl fwup refuses it: a file it
    cannot read, a module listed twice or two modules with one address; None when it would start."""
    try:
        with open(path, 'rb') as f:
            f.read(4)
    except OSError as e:
        return 'file: %s: %s' % (path, e.strerror)
    seen = set()
    for mac, ip in pairs:
        for key in (mac_key(mac), ip):
            if key in seen:
                return 'modules: %s is listed twice' % key
            seen.add(key)
    return None


def check_run(ctl, pairs):
    """What a run would do: the search before the campaign, as orvctl fwup's own. A module the
    search does not find would never be reached."""
    p = ctl.module.params
    rc, found, err = ctl.run_json(['search'] + (['--local', p['local']] if p['local'] else []))
    versions = {mac_key(m.get('mac', '')): m.get('version') for m in found}
    entries = []
    for mac, ip in pairs:
        before = versions.get(mac_key(mac))
        if mac_key(mac) not in versions:
            outcome = 'not found'
        elif p['expect_version'] is not None and before == p['expect_version']:
            outcome = 'already current'
        else:
            outcome = 'would be upgraded'
        entries.append(dict(mac=mac, ip=ip, version_before=before, outcome=outcome))
    return entries


def main():
    spec = common_argument_spec(search=False)
    spec.update(
        local=dict(type='str'),
        file=dict(type='path', required=True),
        modules=dict(type='list', elements='raw', required=True),
        expect_version=dict(type='str'),
        verify=dict(type='bool', default=False),
        parallel=dict(type='int'),
        retries=dict(type='int'),
        wait_s=dict(type='int'),
        verify_wait_s=dict(type='int'),
    )
    module = AnsibleModule(argument_spec=spec, supports_check_mode=True)
    p = module.params
    ctl = Orvctl(module)
    pairs = [module_pair(item, module) for item in p['modules']]
    if not pairs:
        module.fail_json(msg='modules: no module to upgrade')

    if module.check_mode:
        why = check_refusal(p['file'], pairs)
        if why:
            module.fail_json(msg=why, changed=False, modules=[], failed_modules=[])
        entries = check_run(ctl, pairs)
        result = dict(changed=any(e['outcome'] == 'would be upgraded' for e in entries), modules=entries,
                      failed_modules=['%s %s: not found by the search' % (e['mac'], e['ip'])
                                      for e in entries if e['outcome'] == 'not found'])
        if result['failed_modules']:
            module.fail_json(msg='%d module(s) would fail: %s' % (len(result['failed_modules']),
                                                                 '; '.join(result['failed_modules'])), **result)
        module.exit_json(**result)

    args = ['fwup', '--file', p['file']]
    for mac, ip in pairs:
        args += ['--module', '%s,%s' % (mac, ip)]
    if p['local']:
        args += ['--local', p['local']]
    if p['expect_version'] is not None:
        args += ['--skip-version', p['expect_version'], '--verify', '--expect-version', p['expect_version']]
    elif p['verify']:
        args.append('--verify')
    for opt in ('parallel', 'retries', 'wait_s', 'verify_wait_s'):
        if p[opt] is not None:
            args += ['--' + opt.replace('_', '-'), str(p[opt])]

    rc, data, err = ctl.run_json(args)
    entries = data if isinstance(data, list) else [data]
    failed = ['%s %s: %s: %s' % (e.get('mac'), e.get('ip'), e.get('outcome'), e.get('note'))
              for e in entries if e.get('result') not in ('success', 'already current')]
    result = dict(changed=any(e.get('outcome') not in _UNTOUCHED for e in entries),
                  modules=entries, failed_modules=failed)
    if failed or rc != 0:
        module.fail_json(msg='%d module(s) failed: %s' % (len(failed), '; '.join(failed) or err),
                         stderr=err, **result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
