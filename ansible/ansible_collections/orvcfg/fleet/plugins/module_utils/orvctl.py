# Running orvctl from the collection's modules: the options they share, the command line they
# build from them, the JSON they read back, the masking of secret values, and the refusal of
# values YAML did not read as texts. No module protocol here: orvctl does all of it.

from __future__ import annotations

import json
import re

# What a masked value shows, in results and diffs alike.
MASK = '********'

_IP_RE = re.compile(r'^\d{1,3}(\.\d{1,3}){3}$')

# The command words whose values are secret unless the task names others: the web page's login.
SECRET_WORDS = ['WEBU']

# What YAML makes of an unquoted value that is no text, and the example of quoting it.
_NOT_TEXT = (
    (bool, 'a YAML boolean (yes/no/on/off read as true/false)', '"ON"'),
    ((int, float), 'a YAML number, which may not be what was written (0012 reads as 10, 1:30 as 90, '
                   '8.10 as 8.1)', '"0012"'),
    (type(None), 'empty to YAML (null)', '""'),
)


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
            secret_words=dict(type='list', elements='str', default=SECRET_WORDS),
        )
    return spec


def is_ip(text):
    return bool(_IP_RE.match(text))


def text_refusal(label, value):
    """Why VALUE, an option's value as YAML read it, is no text the task can pass on as written;
    None when it is one. A value YAML read as a number or boolean is refused rather than turned
    back into a text: the text is not always the one written."""
    if isinstance(value, str):
        return None
    for kind, what, example in _NOT_TEXT:
        if isinstance(value, kind):
            return '%s: %s: quote the value, such as %s' % (label, what, example)
    return '%s: a text is expected' % label


def texts_refusal(given):
    """Why the options of GIVEN, pairs of a label and a value, are refused, each named; None when
    every value is a text."""
    return '; '.join(filter(None, (text_refusal(label, value) for label, value in given))) or None


def value_refusal(word, value):
    """Why VALUE cannot be written as the value of WORD: a text, or a list of the command's
    values, each a text; None when it can."""
    items = value if isinstance(value, list) else [value]
    for item in items:
        why = text_refusal(word, item)
        if why:
            return why
    if not ''.join(items):
        # The sheet leaves a command with an empty cell alone: the task would report success
        # for a value never written.
        return '%s: an empty value cannot be written' % word
    return None


def values_refusal(values, secret_values, secret_words):
    """Why the VALUES and SECRET_VALUES of a params task cannot be written as given, each word
    named; None when they can. SECRET_WORDS: the secret ones, in capitals. No value is shown."""
    leaked = [w for w in values if w.upper() in secret_words]
    if leaked:
        return '%s carries a secret: give it in secret_values, which is kept out of the logs' % ', '.join(leaked)
    refusals = [value_refusal(w, v) for given in (values, secret_values) for w, v in given.items()]
    return '; '.join(why for why in refusals if why) or None


def value_text(value):
    """The value text of one command as orvctl's sheet takes it, from a value value_refusal
    passed."""
    return ','.join(value) if isinstance(value, list) else value


class Orvctl:
    """orvctl as the task's options configure it."""

    def __init__(self, module):
        self.module = module
        path = module.params.get('orvctl_path')
        self.path = path if path else module.get_bin_path('orvctl', required=True)
        self.secret_words = {w.upper() for w in module.params.get('secret_words') or []}

    def is_secret(self, word):
        return word.upper() in self.secret_words

    def hide(self, value):
        """Keeps VALUE, a secret command's whole value (its text, or its values as a list), out of
        everything the task returns or logs from now on. Ansible masks it wherever it occurs in a
        text, so a part of it (a user name, a short password) is never added: it would garble
        addresses, MACs and names that hold it."""
        text = value_text(value)
        if text.strip(', '):  # empty values read (",") would mask every comma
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

    def run_json(self, args, own_text=None, none_ok=False, **fail_extra):
        """Runs orvctl ARGS --json and returns (exit status, parsed JSON, stderr). Bad usage
        (exit status 2), an interruption or output that is no JSON fails the task at once,
        with FAIL_EXTRA in its result; exit status 1 (some module failed) is the caller's, with
        NONE_OK also when orvctl printed no JSON (the JSON is then None). OWN_TEXT rewrites
        stderr, such as to name what the task's author wrote instead of the task's own files."""
        cmd = [self.path] + args + ['--json']
        rc, out, err = self.module.run_command(cmd)
        err = err.strip()
        if own_text:
            err = own_text(err)
        if rc not in (0, 1):
            self.module.fail_json(msg='orvctl %s ended with exit status %d: %s' % (args[0], rc, err),
                                  rc=rc, stderr=err, **fail_extra)
        try:
            data = json.loads(out) if out.strip() else None
        except ValueError:
            data = None
        if data is None and not (none_ok and rc == 1):
            self.module.fail_json(msg='orvctl %s printed no JSON (exit status %d): %s' % (args[0], rc, err),
                                  rc=rc, stderr=err, **fail_extra)
        return rc, data, err
