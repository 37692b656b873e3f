# The controller's side of the collection's modules: a task's arguments are checked before its
# module runs, since a module logs its arguments on the host as it starts, before it could
# refuse one (a password among the plain values would reach the host's log).

from __future__ import annotations

from ansible.plugins.action import ActionBase


class CheckedAction(ActionBase):
    """Runs the task's module once refusal() finds nothing wrong with its arguments."""

    def refusal(self, args):
        """Why ARGS, the task's arguments as YAML and templating made them, are refused; None
        when the module may run with them."""
        raise NotImplementedError

    def module_args(self, args):
        """The arguments the module gets."""
        return args

    def run(self, tmp=None, task_vars=None):
        del tmp  # unused since Ansible 2.10
        result = super().run(task_vars=task_vars)
        args = self._task.args
        why = self.refusal(args)
        if why:
            result.update(failed=True, changed=False, msg=why)
            return result
        wrap_async = self._task.async_val and not self._connection.has_native_async
        result.update(self._execute_module(module_args=self.module_args(args), task_vars=task_vars,
                                           wrap_async=wrap_async))
        return result
