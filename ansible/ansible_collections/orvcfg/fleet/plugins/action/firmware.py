# The firmware task on the controller: a version or a module's MAC or IP that YAML did not read as
# a text (a MAC of digits with a leading 0 reads as another number) is refused before the module
# runs.

from __future__ import annotations

from ansible_collections.orvcfg.fleet.plugins.module_utils.orvctl import texts_refusal
from ansible_collections.orvcfg.fleet.plugins.plugin_utils.checked_action import CheckedAction


class ActionModule(CheckedAction):

    def refusal(self, args):
        given = [('expect_version', args['expect_version'])] if args.get('expect_version') is not None else []
        modules = args.get('modules')
        for item in modules if isinstance(modules, list) else []:
            if isinstance(item, dict):
                given += [('modules: ' + key, item[key]) for key in ('mac', 'ip') if key in item]
        return texts_refusal(given)
