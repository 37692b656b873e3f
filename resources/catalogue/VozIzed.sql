CREATE TABLE category (catg_name TEXT PRIMARY KEY, catg_own_category TEXT, catg_caption TEXT, catg_expand INTEGER, catg_hint TEXT, catg_order INTEGER);
CREATE TABLE cmd (cmd_name TEXT PRIMARY KEY, cmd_own_category TEXT, cmd_order INTEGER);
CREATE TABLE param (param_name TEXT, param_caption TEXT, param_hint TEXT, param_type TEXT, param_optional TEXT, param_def TEXT, param_own_cmd TEXT, param_order INTEGER);
