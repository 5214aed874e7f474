# SPDX-License-Identifier: MIT
# bash completion for tgaview. The options come from the program's own
# per-command help, so they stay in step with it.
_tgaview() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local command=${COMP_WORDS[1]}
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "convert info help --help --version" -- "$cur"))
        return
    fi
    case $command in
        convert | info) ;;
        help) [ "$COMP_CWORD" -eq 2 ] && COMPREPLY=($(compgen -W "convert info" -- "$cur")); return ;;
        *) return ;;
    esac
    case $prev in
        --format) COMPREPLY=($(compgen -W "png pam ppm pgm" -- "$cur")); return ;;
        --alpha) COMPREPLY=($(compgen -W "keep drop" -- "$cur")); return ;;
        --outdir) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        -o | --output | --filter) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        -j | --jobs | --rows | --fit | --max-pixels | --time-limit | --memory-limit) return ;;
    esac
    if [[ $cur == -* ]]; then
        local options
        options=$("${COMP_WORDS[0]}" help "$command" 2>/dev/null |
            sed -nE 's/^  (-[a-z]), (--[a-z-]+).*/\1 \2/p; s/^      (--[a-z-]+).*/\1/p')
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -X '!*.[tT][gG][aA]' -- "$cur") $(compgen -d -- "$cur"))
    fi
}
complete -F _tgaview tgaview
