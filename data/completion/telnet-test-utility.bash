# bash completion for telnet-test-utility. The options come from the program's own --help, so
# they never fall behind it; after --file and --transcript come file names, after --host the
# hosts the system knows, and the other values are the user's to type.
_telnet_test_utility() {
  local cur prev words cword
  _init_completion || return
  case $prev in
    --file | --transcript)
      _filedir
      return
      ;;
    --host)
      _known_hosts_real -- "$cur"
      return
      ;;
    --port | --expect | --fail-on | --prompt | --timeout | --settle)
      return
      ;;
  esac
  # The program takes no other arguments: a word to complete is always an option.
  mapfile -t COMPREPLY < <(compgen -W '$(_parse_help "$1")' -- "$cur")
}
complete -F _telnet_test_utility telnet-test-utility
