# bash completion for telnet-test-utility. The options come from the program's own --help, so
# they never fall behind it; after --file, --transcript, --hosts and --junit come file names,
# after --output-dir folder names, after --host the hosts the system knows, and the other values
# are the user's to type.
_telnet_test_utility() {
  local cur prev words cword
  _init_completion || return
  case $prev in
    --file | --transcript | --hosts | --junit)
      _filedir
      return
      ;;
    --output-dir)
      _filedir -d
      return
      ;;
    --host)
      _known_hosts_real -- "$cur"
      return
      ;;
    --port | --expect | --fail-on | --prompt | --timeout | --settle | --connect-timeout | --jobs | \
      --shard | --var)
      return
      ;;
  esac
  # The program takes no other arguments: a word to complete is always an option. A description
  # that wraps may start a line with an option it mentions (--file, --transcript), which
  # _parse_help takes for one more option: each is offered once.
  local options
  options=$(_parse_help "$1" | awk '!seen[$0]++')
  mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
}
complete -F _telnet_test_utility telnet-test-utility
