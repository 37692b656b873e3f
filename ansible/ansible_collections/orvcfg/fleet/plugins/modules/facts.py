# Gathers the modules a search finds, with chosen commands read from each, through orvctl.

from __future__ import annotations

DOCUMENTATION = r'''
module: facts
short_description: Find serial-to-Ethernet modules and read their parameters
description:
  - Searches for modules with C(orvctl search) (also beyond a router with O(search_to)) and reads
    the chosen commands of each with C(orvctl get).
  - Returns a list of modules that a later task can loop over, also as the fact C(orvcfg_modules).
  - A module that does not answer a read, or is not found again to be read, fails the task, which
    names it in RV(failed_modules); the modules read are returned all the same.
  - Values YAML does not read as texts (O(match) V(0012) reads as V(10)) are refused; quote them.
version_added: 1.0.0
options:
  commands:
    description:
      - The command words to read from each module (C(MID), C(UART), ...). Without any, only
        the search reply's fields are returned.
    type: list
    elements: str
    default: []
  match:
    description:
      - Only the modules whose IP, name, MAC or version contains this text (any letter case).
    type: str
extends_documentation_fragment:
  - orvcfg.fleet.orvctl
  - orvcfg.fleet.orvctl.search
attributes:
  check_mode:
    support: full
    description: Reads only, so it runs the same in check mode.
  diff_mode:
    support: none
  facts:
    support: full
author:
  - OrvCfg developers
'''

EXAMPLES = r'''
- name: The modules of the site with their names and serial settings
  orvcfg.fleet.facts:
    commands: [MID, UART]
    search_to: [10.1.2.255]
  register: found

- name: Name each module after its address
  orvcfg.fleet.params:
    modules: ["{{ item.mac }}"]
    values:
      MID: "Hall-{{ item.ip.split('.')[-1] }}"
  loop: "{{ found.modules }}"
  loop_control:
    label: "{{ item.ip }}"
'''

RETURN = r'''
modules:
  description:
    - One entry per module found, in the order of the search's reply; values of secret commands
      are masked. With O(commands), a module the read did not reach is left out (it is in
      RV(failed_modules)).
  returned: always
  type: list
  elements: dict
  contains:
    ip:
      description: The module's IP address.
      type: str
    mac:
      description: Its MAC.
      type: str
    name:
      description: Its name.
      type: str
    version:
      description: Its firmware version.
      type: str
    local:
      description: The local address its search reply came in on.
      type: str
    params:
      description: Per command word read, its values (a list of texts).
      type: dict
    status:
      description: Per command word read, the status of its read (C(osSuccess) when read).
      type: dict
    shared_with:
      description: The MACs of other modules on its address, when there are any (see C(orvctl search)).
      type: list
  sample:
    - ip: 192.168.1.101
      mac: 0A1B2C3D4E01
      name: Line-A-1
      version: V1.0
      local: 192.168.1.10
      params: {MID: [Line-A-1]}
      status: {MID: osSuccess}
ansible_facts:
  description: The same list as C(orvcfg_modules).
  returned: always
  type: dict
failed_modules:
  description: "The modules whose read failed, each as C(IP (MAC): reason)."
  returned: always
  type: list
  elements: str
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.orvcfg.fleet.plugins.module_utils.orvctl import MASK, Orvctl, common_argument_spec


def read_module(ctl, entry, words):
    """Reads WORDS from the module of ENTRY into it; returns the failure's reason, or None. A
    module not reached at all (not found again, or sharing its address) gets no params."""
    # The search goes to the module's own address: it answers there also beyond a router.
    args = ['get', '--mac', entry['mac']] + words + ctl.shared_args(search_to=[entry['ip']])
    rc, data, err = ctl.run_json(args, none_ok=True)
    if data is None:
        return err or 'not reached'
    entry['params'], entry['status'] = {}, {}
    for word, read in data.items() if isinstance(data, dict) else []:
        values = read.get('values', [])
        if ctl.is_secret(word):
            ctl.hide(values)
            values = [MASK] * len(values)
        entry['params'][word] = values
        entry['status'][word] = read.get('status')
    if rc == 0:
        return None
    unread = [w for w, s in entry['status'].items() if s != 'osSuccess']
    return err or 'not read: %s' % ', '.join(unread)


def main():
    spec = common_argument_spec()
    spec.update(
        commands=dict(type='list', elements='str', default=[]),
        match=dict(type='str'),
    )
    module = AnsibleModule(argument_spec=spec, supports_check_mode=True)
    p = module.params
    ctl = Orvctl(module)

    rc, found, err = ctl.run_json(['search'] + ctl.shared_args(replies=False))
    if not isinstance(found, list):
        module.fail_json(msg='orvctl search printed no list of modules')
    if rc != 0 and err:
        # No module found, or the search could not be sent: the warning says where it went.
        module.warn('%s (searched: %s)' % (err, ', '.join(p['search_to']) or 'the broadcast of every local address'))
    if p['match']:
        needle = p['match'].lower()
        found = [m for m in found
                 if any(needle in str(m.get(k, '')).lower() for k in ('ip', 'name', 'mac', 'version'))]
    failed = []
    if p['commands']:
        for entry in found:
            reason = read_module(ctl, entry, p['commands'])
            if reason:
                failed.append('%s (%s): %s' % (entry.get('ip'), entry.get('mac'), reason))
        # Those not reached are only named; the next task loops over modules that were read.
        found = [entry for entry in found if 'params' in entry]
    result = dict(changed=False, modules=found, failed_modules=failed,
                  ansible_facts=dict(orvcfg_modules=found))
    if failed:
        module.fail_json(msg='%d module(s) not read: %s' % (len(failed), '; '.join(failed)), **result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
