# bash completion for vadra-sim
_vadra_sim() {
  local cur prev
  cur="${COMP_WORDS[COMP_CWORD]}"
  prev="${COMP_WORDS[COMP_CWORD-1]}"
  local opts="--help --kind --monitor --executed-monitor --model-monitor --link --kind1-start --paced --trace --flash-image --dump-flash --write-monitor
    --seed --never-wakes --silent-after --nak-frame --nak-rate --erase-ms --erase-fails --strict-monitor
    --serve-during-erase"
  case "$prev" in
    --kind)
      mapfile -t COMPREPLY < <(compgen -W "1 2 3 4 5 6 7 8 9 10" -- "$cur")
      return ;;
    --kind1-start)
      mapfile -t COMPREPLY < <(compgen -W "19200 9600 boot" -- "$cur")
      return ;;
    --monitor|--link|--write-monitor|--flash-image|--dump-flash)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return ;;
    --seed|--silent-after|--nak-frame|--nak-rate|--erase-ms)
      return ;;
  esac
  mapfile -t COMPREPLY < <(compgen -W "$opts" -- "$cur")
}
complete -o filenames -F _vadra_sim vadra-sim
