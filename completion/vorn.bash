# bash completion for vorn and vorn-list, installed under both names so
# that bash-completion's loader finds it for either command.
#
#   vorn WORD ARCHIVE DIRECTORY [OPTION...]   WORD: a, a0 to a22, x
#   vorn x ARCHIVE BASE [PATH...] [--exclude=PATTERN...]
#   vorn-list ARCHIVE
#
# After the directory only options of vorn's own may follow, and, for x,
# paths of entries in the archive. Those paths are not completed: listing
# them would read the whole archive (it has no index); nor are local files
# offered there, which are not what the paths name. A word starting with
# "-" after an x command's base completes to --exclude=.
# vorn-list has no options and takes one archive.
#
# An archive is a *.vorn file or "-" (any other file where no *.vorn file
# or directory fits what is typed); the directory is one to archive or to
# extract into. Directories complete with their "/", which is what `vorn a`
# needs to archive the directory itself. With bash-completion loaded its
# helpers do the quoting; a plain `source` of this file works too.

# Every command word: a (level 3), a0 (stored) to a22, and x.
_vorn_command_words()
{
    local words=(a x) level
    for ((level = 0; level <= 22; level++)); do
        words+=("a$level")
    done
    printf '%s\n' "${words[@]}"
}

# COMPREPLY: the *.vorn files and directories that start with $1, or every
# file that does when there are none (archives need no suffix), and "-"
# where $1 could begin it.
_vorn_archive_names()
{
    local cur=$1 IFS=$'\n'
    if declare -F _filedir >/dev/null; then
        _filedir vorn
        [[ ${#COMPREPLY[@]} -eq 0 ]] && _filedir
    else
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -X '!*.[vV][oO][rR][nN]' -- "$cur")
                   $(compgen -d -X '*.[vV][oO][rR][nN]' -- "$cur"))
        [[ ${#COMPREPLY[@]} -eq 0 ]] && COMPREPLY=($(compgen -f -- "$cur"))
    fi
    [[ -z $cur || $cur == - ]] && COMPREPLY+=(-)
}

# COMPREPLY: the directories that start with $1.
_vorn_directories()
{
    local cur=$1 IFS=$'\n'
    if declare -F _filedir >/dev/null; then
        _filedir -d
    else
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -d -- "$cur"))
    fi
}

# The word being completed in cur and its position in cword, as
# bash-completion finds them (names holding ":" or "=" stay one word) or,
# without it, as bash split the line.
_vorn_current_word()
{
    if declare -F _init_completion >/dev/null; then
        _init_completion -n := || return 1
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        cword=$COMP_CWORD
    fi
}

_vorn()
{
    local cur prev words cword
    _vorn_current_word || return
    COMPREPLY=()
    case $cword in
    1) COMPREPLY=($(compgen -W "$(_vorn_command_words)" -- "$cur")) ;;
    2) _vorn_archive_names "$cur" ;;
    3) _vorn_directories "$cur" ;;
    *)
        if [[ ${COMP_WORDS[1]} == x* && $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--exclude=" -- "$cur"))
            compopt -o nospace 2>/dev/null
        fi
        ;;
    esac
    declare -F __ltrim_colon_completions >/dev/null && __ltrim_colon_completions "$cur"
    return 0
}

_vorn_list()
{
    local cur prev words cword
    _vorn_current_word || return
    COMPREPLY=()
    [[ $cword -eq 1 ]] && _vorn_archive_names "$cur"
    declare -F __ltrim_colon_completions >/dev/null && __ltrim_colon_completions "$cur"
    return 0
}

complete -F _vorn vorn
complete -F _vorn_list vorn-list
