# Running orvctl from the collection's modules: the options they share, the command line they
# build from them, the JSON they read back, and the masking of secret values. No module
# protocol here: orvctl does all of it.

from __future__ import annotations

import json
import re

# What a masked value shows, in results and diffs alike.
MASK = '********'

_IP_RE = re.compile(r'^\d{1,3}(\.\d{1,3}){3}$')


def common_argument_spec(search=True):
    """The options of every module; with SEARCH also those of the modules that search with
    orvctl's settings and catalogue."""
    spec = dict(orvctl_path=dict(type='path'))
    if search:
        spec.update(
            cfg=dict(type='path'),
            catalogue=dict(type='path'),
            local=dict(type='str'),
            wait_ms=dict(type='int'),
            timeout_ms=dict(type='int'),
            search_to=dict(type='list', elements='str', default=[]),
            secret_words=dict(type='list', elements='str', default=['WEBU']),
        )
    return spec


def is_ip(text):
    return bool(_IP_RE.match(text))


class Orvctl:
    """orvctl as the task's options configure it."""

    def __init__(self, module):
        self.module = module
        path = module.params.get('orvctl_path')
        self.path = path if path else module.get_bin_path('orvctl', required=True)
        self.secret_words = {w.upper() for w in module.params.get('secret_words') or []}

    def is_secret(self, word):
        return word.upper() in self.secret_words

    def hide(self, *texts):
        """Keeps TEXTS out of everything the task returns or logs from now on."""
        for text in texts:
            if text:
                self.module.no_log_values.add(text)

    def shared_args(self, search_to=None, replies=True):
        """The options of orvctl's settings, catalogue and search, as the task gives them, with
        REPLIES also the time for replies (a search takes none); SEARCH_TO, when given, in place
        of the task's search_to."""
        p = self.module.params
        args = []
        for opt, flag in (('cfg', '--cfg'), ('catalogue', '--catalogue'), ('local', '--local')):
            if p.get(opt):
                args += [flag, p[opt]]
        if p.get('wait_ms') is not None:
            args += ['--wait-ms', str(p['wait_ms'])]
        if replies and p.get('timeout_ms') is not None:
            args += ['--timeout-ms', str(p['timeout_ms'])]
        for to in (p.get('search_to') or []) if search_to is None else search_to:
            args += ['--to', to]
        return args

    def run_json(self, args, **fail_extra):
        """Runs orvctl ARGS --json and returns (exit status, parsed JSON, stderr). Bad usage
        (exit status 2), an interruption or output that is no JSON fails the task at once,
        with FAIL_EXTRA in its result; exit status 1 (some module failed) is the caller's."""
        cmd = [self.path] + args + ['--json']
        rc, out, err = self.module.run_command(cmd)
        err = err.strip()
        if rc not in (0, 1):
            self.module.fail_json(msg='orvctl %s ended with exit status %d: %s' % (args[0], rc, err),
                                  rc=rc, stderr=err, **fail_extra)
        try:
            data = json.loads(out) if out.strip() else None
        except ValueError:
            data = None
        if data is None:
            self.module.fail_json(msg='orvctl %s printed no JSON (exit status %d): %s' % (args[0], rc, err),
                                  rc=rc, stderr=err, **fail_extra)
        return rc, data, err
