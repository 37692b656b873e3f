# The params task on the controller: a secret among the plain values, and values YAML did not
# read as texts, are refused before the module runs (and logs its arguments).

from __future__ import annotations

from ansible_collections.orvcfg.fleet.plugins.module_utils.orvctl import SECRET_WORDS, value_text, values_refusal
from ansible_collections.orvcfg.fleet.plugins.plugin_utils.checked_action import CheckedAction


class ActionModule(CheckedAction):

    def refusal(self, args):
        values, secrets = args.get('values') or {}, args.get('secret_values') or {}
        if not isinstance(values, dict) or not isinstance(secrets, dict):
            return None  # the module's own checks name the option
        words = {str(w).upper() for w in args.get('secret_words') or SECRET_WORDS}
        return values_refusal(values, secrets, words)

    def module_args(self, args):
        # Ansible keeps every text of an option that is kept out of the logs out of the results
        # too, every item of a list among them: a secret given as a list is joined, so that it is
        # masked whole and never a user name or a short password on its own.
        secrets = args.get('secret_values')
        if isinstance(secrets, dict):
            args = dict(args, secret_values={w: value_text(v) for w, v in secrets.items()})
        return args
