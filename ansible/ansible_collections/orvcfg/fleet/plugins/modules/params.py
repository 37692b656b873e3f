# Sets parameters of modules through orvctl's sheet: values per command word for modules named
# by MAC or IP, or a sheet file of per-module values.

from __future__ import annotations

DOCUMENTATION = r'''
module: params
short_description: Set parameters of serial-to-Ethernet modules
description:
  - Sets the values of command words (C(UART), C(MID), C(NETP), ...) on modules named by MAC or
    IP, or per module from a sheet file, through C(orvctl apply --sheet).
  - Each module is read first and only the commands whose values differ are written, so a second
    run changes nothing and reports C(changed=false).
  - A module that is not found, refuses a value or (with O(verify)) does not keep it fails the
    task, which names it; the results of the other modules are returned all the same.
version_added: 1.0.0
options:
  modules:
    description:
      - The modules, each by its MAC (12 hexadecimal digits, C(:) or C(-) between the bytes
        allowed) or its IPv4 address. A module named by IP is searched at its address.
      - Required with O(values) or O(secret_values); goes with neither O(sheet).
    type: list
    elements: str
  values:
    description:
      - The values to set, per command word. A value is the command's whole value text (its
        values separated by commas, C("9600,8,NONE,1,NFC")) or a list of its values.
      - Every value is a text. Quote what YAML would read as a number, a boolean or null
        (C("0012"), C("1:30"), C("8.10"), C("ON")), since YAML may have changed it (C(0012) reads as
        10, C(1:30) as 90, C(8.10) as 8.1); such values are refused, and so is an empty value.
      - Words of O(secret_words) belong in O(secret_values); a task with one among O(values) is
        refused before its module runs (and logs its arguments).
    type: dict
    default: {}
  secret_values:
    description:
      - Values of secret commands (those of O(secret_words), such as C(WEBU), the web page's
        login), as O(values). Ansible keeps them out of its logs, and results and diffs show
        them masked.
    type: dict
    default: {}
  sheet:
    description:
      - A CSV sheet of per-module values instead of O(modules) and O(values), as
        C(orvctl apply --sheet) takes it, on the host the task runs on. Its first line is C(mac)
        or C(ip) and command words, then one line per module.
    type: path
  verify:
    description:
      - Read the written commands back; a module whose values differ fails the task.
    type: bool
    default: false
extends_documentation_fragment:
  - orvcfg.fleet.orvctl
  - orvcfg.fleet.orvctl.search
attributes:
  check_mode:
    support: full
    description: Runs C(orvctl apply --sheet --check), which reads the modules and writes nothing.
  diff_mode:
    support: full
    description: Each module's commands before and after, secret ones masked.
author:
  - OrvCfg developers
'''

EXAMPLES = r'''
- name: Every module of the site runs its serial line at 9600 baud
  orvcfg.fleet.params:
    modules: [0A1B2C3D4E01, 192.168.1.102]
    values:
      UART: "9600,8,NONE,1,NFC"
      HEART: ["ON", "30", PING]
    verify: true

- name: Modules beyond the router, their web login kept out of the logs
  orvcfg.fleet.params:
    modules: [10.1.2.21, 10.1.2.22]
    search_to: [10.1.2.255]
    secret_values:
      WEBU: "admin,{{ vault_web_password }}"

- name: Per-module names and addresses from a sheet, copied to the site host first
  orvcfg.fleet.params:
    sheet: /srv/orvcfg/line-a.csv
    wait_ms: 3000
'''

RETURN = r'''
changed:
  description:
    - Whether any module took a value (in check mode, would take one), from orvctl's JSON - a
      command whose value differed, answered with OK and, with O(verify), read back as written.
  returned: always
  type: bool
modules:
  description:
    - One entry per module, as C(orvctl apply --sheet --json) reports it; values of secret
      commands are masked.
  returned: always
  type: list
  elements: dict
  contains:
    module:
      description: The module's IP address.
      type: str
    mac:
      description: The module's MAC.
      type: str
    name:
      description: The module's name.
      type: str
    ok:
      description: Whether the module answered every save command with OK (and, with O(verify), kept every value).
      type: bool
    changed:
      description: Whether any of its commands differed from the value to set (and was, or would be, written).
      type: bool
    error:
      description: Why the module was not reached (not found, refused); only then.
      type: str
    commands:
      description: Per command C(word), C(status), C(before) (the values read), C(value) (the text
        to write), C(changed), and with O(verify) C(read_back) and C(verified).
      type: list
      elements: dict
  sample:
    - module: 192.168.1.101
      mac: 0A1B2C3D4E01
      name: Line-A-1
      ok: true
      changed: true
      commands:
        - word: UART
          status: osSuccess
          before: ["115200", "8", "NONE", "1", "NFC"]
          value: "9600,8,NONE,1,NFC"
          changed: true
failed_modules:
  description: "The modules that failed, each as C(IP (MAC): reason)."
  returned: always
  type: list
  elements: str
'''

import csv
import io
import os
import re
import shutil
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.orvcfg.fleet.plugins.module_utils.orvctl import (
    MASK, Orvctl, common_argument_spec, is_ip, value_text, values_refusal)


class Sheet:
    """A sheet orvctl applies: the user's, whose lines and columns orvctl's texts name."""

    def __init__(self, path):
        self.path = path

    def text(self, text):
        """TEXT of orvctl's about the sheet, as the task's author knows it."""
        return text

    def entry(self, entry):
        """An entry of orvctl's JSON for a module of the sheet, as the task's author knows it."""
        return entry


class OwnSheet(Sheet):
    """A sheet the task wrote for the modules named one way (KEY: ip or mac): its file, lines and
    columns mean nothing to the task's author, so texts about them name the module and the word."""

    def __init__(self, path, key, names, words):
        super().__init__(path)
        self.key, self.names, self.words = key, names, words

    def place(self, line, column=0):
        parts = []
        if 2 <= line < len(self.names) + 2:
            parts.append(self.names[line - 2])
        if 2 <= column < len(self.words) + 2:
            parts.append(self.words[column - 2])
        return ' '.join(parts) or "the task's values"

    def text(self, text):
        text = re.sub(r'(?:%s: )?\bline (\d+)(?:, column (\d+))?' % re.escape(self.path),
                      lambda m: self.place(int(m.group(1)), int(m.group(2) or 0)), text)
        return text.replace(self.path, "the task's values")

    def entry(self, entry):
        entry = dict(entry)
        line = entry.pop('line', None)
        # A module that was not found is named as the task named it.
        field = 'mac' if self.key == 'mac' else 'module'
        if isinstance(line, int) and not entry.get(field):
            entry[field] = self.place(line)
        if entry.get('error'):
            entry['error'] = re.sub(r'^line \d+: ', '', entry['error'])
        return entry


def write_sheets(workdir, modules, cells):
    """Writes one sheet per way of naming a module (by IP, by MAC)."""
    by_key = {'ip': [], 'mac': []}
    for m in modules:
        by_key['ip' if is_ip(m) else 'mac'].append(m)
    words = list(cells)
    sheets = []
    for key, names in by_key.items():
        if not names:
            continue
        buf = io.StringIO()
        w = csv.writer(buf, lineterminator='\n')
        w.writerow([key] + words)
        for name in names:
            w.writerow([name] + [cells[word] for word in words])
        path = os.path.join(workdir, key + '.csv')
        with open(path, 'w', encoding='utf-8') as f:
            f.write(buf.getvalue())
        sheets.append(OwnSheet(path, key, names, words))
    return sheets


def hide_sheet_secrets(ctl, path):
    """Keeps the secret cells of a user's sheet out of what the task returns."""
    try:
        with open(path, newline='', encoding='utf-8') as f:
            rows = list(csv.reader(f))
    except (OSError, UnicodeDecodeError):
        return  # orvctl names what is wrong with the file
    if not rows:
        return
    secret_cols = [i for i, word in enumerate(rows[0]) if i > 0 and ctl.is_secret(word.strip())]
    for row in rows[1:]:
        for i in secret_cols:
            if i < len(row):
                ctl.hide(row[i])


def mask_module(ctl, entry):
    for c in entry.get('commands', []):
        if not ctl.is_secret(c.get('word', '')):
            continue
        for key in ('before', 'read_back'):
            if isinstance(c.get(key), list):
                ctl.hide(c[key])
                c[key] = [MASK]
        if 'value' in c:
            ctl.hide(str(c['value']))
            c['value'] = MASK
    return entry


def command_took(command, check_mode):
    """Whether the command's value changed (in check mode, would change), by orvctl's JSON: its
    "changed" says only that the module held another value, so a command counts when the module
    also answered OK and, when read back, kept it."""
    if not command.get('changed'):
        return False
    return check_mode or (command.get('status') == 'osSuccess' and command.get('verified') is not False)


def module_label(entry):
    if entry.get('module') and entry.get('mac'):
        return '%s (%s)' % (entry['module'], entry['mac'])
    return entry.get('module') or entry.get('mac') or 'a module'


def failure_reason(entry):
    if entry.get('error'):
        return entry['error']
    bad = []
    for c in entry.get('commands', []):
        if c.get('status') != 'osSuccess':
            bad.append('%s %s' % (c.get('word'), c.get('status')))
        elif c.get('verified') is False:
            bad.append('%s not kept' % c.get('word'))
    return ', '.join(bad) or 'failed'


def module_diff(entry, check_mode):
    before, after = [], []
    for c in entry.get('commands', []):
        old = ','.join(c.get('before') or [])
        before.append('%s=%s\n' % (c['word'], old))
        if command_took(c, check_mode):
            new = c.get('value', '')
            # A masked value would read as unchanged.
            after.append('%s=%s\n' % (c['word'], new + ' (changed)' if new == MASK else new))
        else:
            after.append('%s=%s\n' % (c['word'], old))
    return dict(before_header=module_label(entry), after_header=module_label(entry),
                before=''.join(before), after=''.join(after))


def main():
    spec = common_argument_spec()
    spec.update(
        modules=dict(type='list', elements='str'),
        values=dict(type='dict', default={}),
        secret_values=dict(type='dict', default={}, no_log=True),
        sheet=dict(type='path'),
        verify=dict(type='bool', default=False),
    )
    module = AnsibleModule(
        argument_spec=spec,
        mutually_exclusive=[('sheet', 'modules'), ('sheet', 'values'), ('sheet', 'secret_values')],
        required_one_of=[('sheet', 'modules')],
        supports_check_mode=True,
    )
    p = module.params
    ctl = Orvctl(module)

    if p['sheet']:
        hide_sheet_secrets(ctl, p['sheet'])
    else:
        # The task's action refused these on the controller already, before this module could
        # log a secret among its arguments; refused here too when the module runs on its own.
        why = values_refusal(p['values'], p['secret_values'], ctl.secret_words)
        if why:
            module.fail_json(msg=why)
        cells = {w: value_text(v) for w, v in p['values'].items()}
        secret_cells = {w: value_text(v) for w, v in p['secret_values'].items()}
        for text in secret_cells.values():
            ctl.hide(text)
        cells.update(secret_cells)
        if not p['modules'] or not cells:
            module.fail_json(msg='modules and values (or secret_values) name what to set; neither may be empty')

    args = ctl.shared_args()
    if module.check_mode:
        args.append('--check')
    elif p['verify']:
        args.append('--verify')

    workdir = tempfile.mkdtemp(prefix='orvcfg-')  # private (0700): the sheets may hold secrets
    entries, errors = [], []

    def results():
        return dict(changed=any(command_took(c, module.check_mode) for e in entries for c in e.get('commands', [])),
                    modules=entries,
                    failed_modules=['%s: %s' % (module_label(e), failure_reason(e)) for e in entries if not e.get('ok')])

    try:
        sheets = [Sheet(p['sheet'])] if p['sheet'] else write_sheets(workdir, p['modules'], cells)
        if len(sheets) > 1 and not module.check_mode:
            # Each sheet is checked before either is written: one orvctl refuses (a malformed
            # MAC) would otherwise leave the modules of the other written.
            for sheet in sheets:
                ctl.run_json(['apply', '--sheet', sheet.path, '--check'] + ctl.shared_args(), own_text=sheet.text,
                             **results())
        for sheet in sheets:
            # A sheet refused after another was written still reports what the first one changed.
            rc, data, err = ctl.run_json(['apply', '--sheet', sheet.path] + args, own_text=sheet.text, **results())
            entries += [mask_module(ctl, sheet.entry(e)) for e in (data if isinstance(data, list) else [data])]
            if rc != 0:
                errors.append(err or 'orvctl apply ended with exit status %d' % rc)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    result = results()
    if module._diff:
        result['diff'] = [module_diff(e, module.check_mode) for e in result['modules']
                          if e.get('commands') and not e.get('error')]
    if result['failed_modules'] or errors:
        module.fail_json(msg='%d module(s) failed: %s' % (len(result['failed_modules']),
                                                          '; '.join(result['failed_modules'] or errors)),
                         stderr='\n'.join(errors), **result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
