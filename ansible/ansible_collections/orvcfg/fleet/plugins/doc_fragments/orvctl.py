# The options every module of the collection shares: where orvctl is, its settings and
# catalogue, and the search that finds the modules.

from __future__ import annotations


class ModuleDocFragment:
    DOCUMENTATION = r'''
options:
  orvctl_path:
    description:
      - The C(orvctl) program to run. Without it, C(orvctl) is looked up on the C(PATH).
    type: path
notes:
  - The modules run C(orvctl) on the host the task runs on, which must be on the modules' network
    (or reach them through a router), and parse its JSON. They hold no module protocol of their
    own.
  - Searching broadcasts on the host's networks; run the tasks only where that is allowed.
requirements:
  - orvctl (the OrvCfg package) on the host the task runs on
'''

    SEARCH = r'''
options:
  cfg:
    description:
      - The settings file C(orvctl) reads (C(--cfg)); it is never written.
    type: path
  catalogue:
    description:
      - The command catalogue C(VozIzed.db) (C(--catalogue)); without it, C(orvctl) takes the one
        in the working directory, else the installed sample.
    type: path
  local:
    description:
      - Search and talk through this local IPv4 address only (C(--local)), one link of a host
        with several.
    type: str
  wait_ms:
    description:
      - Time for search replies in milliseconds (C(--wait-ms)); before a write the search waits
        all of it.
    type: int
  secret_words:
    description:
      - Command words whose values are secret (they carry a password). Their values are never
        shown in results, diffs or logs, and a task must give them in O(secret_values), which
        Ansible keeps out of its logs.
    type: list
    elements: str
    default: [WEBU]
  timeout_ms:
    description:
      - Time for the replies of each read or write in milliseconds (C(--timeout-ms)).
    type: int
  search_to:
    description:
      - Send the search to these addresses instead of the broadcast (C(--to)), each a module's
        address or a subnet's broadcast address, also beyond a router.
    type: list
    elements: str
    default: []
'''
