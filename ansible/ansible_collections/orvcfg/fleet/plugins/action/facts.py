# The facts task on the controller: texts YAML did not read as texts are refused before the module
# runs.

from __future__ import annotations

from ansible_collections.orvcfg.fleet.plugins.module_utils.orvctl import texts_refusal
from ansible_collections.orvcfg.fleet.plugins.plugin_utils.checked_action import CheckedAction


class ActionModule(CheckedAction):

    def refusal(self, args):
        given = [('match', args['match'])] if args.get('match') is not None else []
        commands = args.get('commands')
        given += [('commands', c) for c in commands] if isinstance(commands, list) else []
        return texts_refusal(given)
