# bash completion for tessarin-cli
_tessarin_cli()
{
    local cur prev words cword
    _init_completion || return

    local commands="compress-photos resize-photo compress-video resize-video find-duplicates"
    local common="--quiet --verbose --force --dry-run --json --progress --help --version"
    local files="-o --output --suffix --name --in-place --skip-larger --keep-metadata -r --recursive"
    local command="" word
    for word in "${words[@]:1:cword-1}"; do
        case $word in
            compress-photos|resize-photo|compress-video|resize-video|find-duplicates) command=$word; break ;;
        esac
    done

    case $prev in
        -o|--output) _filedir; return ;;
        --progress) COMPREPLY=($(compgen -W "bar json none" -- "$cur")); return ;;
        --level) COMPREPLY=($(compgen -W "low medium high highest" -- "$cur")); return ;;
        --quality|--jobs|-j|--width|--height|--size|--bitrate|--crf|--suffix|--name) return ;;
    esac

    local options
    case $command in
        "") COMPREPLY=($(compgen -W "$commands $common" -- "$cur")); return ;;
        compress-photos) options="$files --quality --jobs" ;;
        resize-photo) options="$files --quality --jobs --width --height --size" ;;
        compress-video) options="$files --bitrate --crf" ;;
        resize-video) options="$files --bitrate --crf --width --height --size" ;;
        find-duplicates) options="--level --videos -r --recursive" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options $common" -- "$cur"))
    else
        _filedir
    fi
} &&
    complete -F _tessarin_cli tessarin-cli
