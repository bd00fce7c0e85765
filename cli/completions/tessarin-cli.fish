# fish completion for tessarin-cli
set -l commands compress-photos resize-photo compress-video resize-video find-duplicates
set -l files_commands compress-photos resize-photo compress-video resize-video

complete -c tessarin-cli -f -n "not __fish_seen_subcommand_from $commands" -a compress-photos -d 'JPEGs at quality 0.25, upright'
complete -c tessarin-cli -f -n "not __fish_seen_subcommand_from $commands" -a resize-photo -d 'photos at a new size'
complete -c tessarin-cli -f -n "not __fish_seen_subcommand_from $commands" -a compress-video -d 'H.264/AAC MP4 at 768 kbit/s'
complete -c tessarin-cli -f -n "not __fish_seen_subcommand_from $commands" -a resize-video -d 'videos at a new frame size'
complete -c tessarin-cli -f -n "not __fish_seen_subcommand_from $commands" -a find-duplicates -d 'groups of look-alike photos'

complete -c tessarin-cli -s q -l quiet -d 'no progress and no summary'
complete -c tessarin-cli -s v -l verbose -d "the engines' own diagnostic lines too"
complete -c tessarin-cli -s f -l force -d 'replace output files that exist'
complete -c tessarin-cli -s n -l dry-run -d 'print what would be written where'
complete -c tessarin-cli -l json -d 'one JSON document on standard output'
complete -c tessarin-cli -l progress -x -a 'bar json none' -d 'progress on standard error'
complete -c tessarin-cli -s h -l help -d 'help'
complete -c tessarin-cli -l version -d 'the version'

complete -c tessarin-cli -n "__fish_seen_subcommand_from $files_commands" -s o -l output -r -d 'output file or folder'
complete -c tessarin-cli -n "__fish_seen_subcommand_from $files_commands" -l suffix -x -d 'name results NAME+SUFFIX.EXT'
complete -c tessarin-cli -n "__fish_seen_subcommand_from $files_commands" -l name -x -d 'template of {name} {ext} {w} {h}'
complete -c tessarin-cli -n "__fish_seen_subcommand_from $files_commands" -l in-place -d 'replace each input with its result'
complete -c tessarin-cli -n "__fish_seen_subcommand_from $files_commands" -l skip-larger -d 'keep the original when not smaller'
complete -c tessarin-cli -n "__fish_seen_subcommand_from $files_commands" -l keep-metadata -d 'carry EXIF, GPS and file times over'
complete -c tessarin-cli -n "__fish_seen_subcommand_from $commands" -s r -l recursive -d 'folders: the files in them and below'
complete -c tessarin-cli -n "__fish_seen_subcommand_from compress-photos resize-photo" -l quality -x -d 'JPEG quality 0 to 1'
complete -c tessarin-cli -n "__fish_seen_subcommand_from compress-photos resize-photo" -s j -l jobs -x -d 'photos at once'
complete -c tessarin-cli -n "__fish_seen_subcommand_from compress-video resize-video" -l bitrate -x -d 'video bits per second (768k)'
complete -c tessarin-cli -n "__fish_seen_subcommand_from compress-video resize-video" -l crf -x -d 'constant quality 0 to 51'
complete -c tessarin-cli -n "__fish_seen_subcommand_from resize-photo resize-video" -l width -x -d 'width in pixels'
complete -c tessarin-cli -n "__fish_seen_subcommand_from resize-photo resize-video" -l height -x -d 'height in pixels'
complete -c tessarin-cli -n "__fish_seen_subcommand_from resize-photo resize-video" -l size -x -d 'WIDTHxHEIGHT'
complete -c tessarin-cli -n "__fish_seen_subcommand_from find-duplicates" -l level -x -a 'low medium high highest' -d 'how alike'
complete -c tessarin-cli -n "__fish_seen_subcommand_from find-duplicates" -l videos -d 'videos instead of photos'
