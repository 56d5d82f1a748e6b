# bash completion for vorn and vorn-list, installed under both names so
# that bash-completion's loader finds it for either command.
#
#   vorn WORD ARCHIVE DIRECTORY [OPTION...]   WORD: a, a0 to a22, x
#   vorn x ARCHIVE BASE [PATH...] [--exclude=PATTERN...]
#   vorn-list ARCHIVE [DIRECTORY [OPTION...]]
#
# After the directory only options of vorn's own may follow, and vorn
# refuses anything else: --exclude=PATTERN is offered there, and after
# the directory vorn-list compares the archive with. A pattern is free
# text: nothing is offered for it. After an extract command's base come
# paths of entries in the archive, which are not completed (listing them
# would read the whole archive: it has no index), nor are local files
# offered, which are not what they name; --exclude= only once "-" is
# typed.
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
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi
}

# COMPREPLY: the options among $2 that start with $1; none once the word
# holds an option's "=" (its value), or where bash split it off.
_vorn_options()
{
    local cur=$1
    [[ $cur == *=* || $prev == = ]] && return
    COMPREPLY=($(compgen -W "$2" -- "$cur"))
    [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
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
    *) [[ ${words[1]} != x* || $cur == -* ]] && _vorn_options "$cur" "--exclude=" ;;
    esac
    declare -F __ltrim_colon_completions >/dev/null && __ltrim_colon_completions "$cur"
    return 0
}

_vorn_list()
{
    local cur prev words cword
    _vorn_current_word || return
    COMPREPLY=()
    case $cword in
    1) _vorn_archive_names "$cur" ;;
    2) _vorn_directories "$cur" ;;
    *) _vorn_options "$cur" "--exclude=" ;;
    esac
    declare -F __ltrim_colon_completions >/dev/null && __ltrim_colon_completions "$cur"
    return 0
}

complete -F _vorn vorn
complete -F _vorn_list vorn-list
