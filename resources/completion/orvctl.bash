# bash completion for orvctl
#
# Commands, options and which options take a value are read from orvctl's own help, so that the
# completion knows what the program being completed knows; serial port names come from
# "orvctl ports".

_orvctl_commands()
{
    # The lines of the "Commands:" section that begin with a command word.
    "$1" --help 2>/dev/null | awk '
        /^Commands:/ { listing = 1; next }
        listing && /^$/ { exit }
        listing && /^  [a-z]+( |$)/ { print $1 }' | sort -u
}

_orvctl_options()
{
    # Every option the command's help names.
    "$1" "$2" --help 2>/dev/null | grep -oE -- '--[a-z][a-z0-9-]*[a-z0-9]' | sort -u
}

_orvctl()
{
    local cur prev words cword
    _init_completion || return

    local ctl=${words[0]}
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W '$(_orvctl_commands "$ctl") help --help --version' -- "$cur"))
        return
    fi
    local command=${words[1]}
    if [[ $command == help ]]; then
        ((cword == 2)) && COMPREPLY=($(compgen -W '$(_orvctl_commands "$ctl")' -- "$cur"))
        return
    fi

    # The value of an option: the help names it after the option ("--file FILE").
    if [[ $prev == --* ]]; then
        local value
        value=$("$ctl" "$command" --help 2>/dev/null | grep -oE -- "$prev [A-Z][A-Z0-9_.,]*" | head -n 1)
        value=${value#* }
        if [[ -n $value ]]; then
            case $prev in
                --serial)
                    # The ports orvctl sees, by name; a path once a slash is typed.
                    if [[ $cur == */* ]]; then
                        _filedir
                    else
                        COMPREPLY=($(compgen -W '$("$ctl" ports 2>/dev/null | cut -f1)' -- "$cur"))
                    fi
                    ;;
                --parity) COMPREPLY=($(compgen -W 'None Odd Even Mark Space' -- "$cur")) ;;
                --data-bits) COMPREPLY=($(compgen -W '5 6 7 8' -- "$cur")) ;;
                --stop-bits) COMPREPLY=($(compgen -W '1 1.5 2' -- "$cur")) ;;
                --flow) COMPREPLY=($(compgen -W 'NFC FC' -- "$cur")) ;;
                *)
                    case $value in
                        *FILE* | PATH) _filedir ;;
                    esac
                    ;;
            esac
            return
        fi
    fi

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '$(_orvctl_options "$ctl" "$command")' -- "$cur"))
        return
    fi
    # apply takes its parameter file as an argument.
    if [[ $command == apply ]]; then
        _filedir
    fi
} &&
    complete -F _orvctl orvctl
