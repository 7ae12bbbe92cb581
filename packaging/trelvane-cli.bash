# bash completion for trelvane-cli: its commands, their options and each option's accepted values.
# Plain bash (no helpers from the bash-completion package), so it also works when sourced alone.

_trelvane_cli_values() {
  # The captions of the window's option groups, as the program accepts them, and examples of the
  # model's other knobs (any value in range is accepted).
  case $1 in
    --rounds) echo "50 100 150 500" ;;
    --area) echo "50x50 40x40 35x35 30x30" ;;
    --dim-size) echo "1 2" ;;
    --dist-stress) echo "0.5 1.0 3.0 5.0" ;;
    --distance-par) echo "nb 0 1 2 4" ;;
    --impact) echo "d^2 d d^1/2 d^1/4 RU" ;;
    --threshold) echo "0.1 0.3 0.5 1.0 1.5 2.5" ;;
    --grid) echo "50 100 200" ;;
    --radius) echo "5 10 15" ;;
    --minority) echo "750 10% 30%" ;;
    --strength-max) echo "4" ;;
    --engine) echo "literal fast" ;;
  esac
}

_trelvane_cli_list() {
  # A comma-separated list: complete the item after the last comma of $cur from the words "$1".
  local before="" last=$cur
  if [[ $cur == *,* ]]; then
    before=${cur%,*},
    last=${cur##*,}
  fi
  mapfile -t COMPREPLY < <(compgen -P "$before" -W "$1" -- "$last")
  compopt -o nospace 2>/dev/null
}

_trelvane_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local command="" i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      run | sweep | merge | summarize | plot | bench | design | analyze)
        command=${COMP_WORDS[i]}
        break
        ;;
    esac
  done
  COMPREPLY=()
  if [[ -z $command ]]; then
    mapfile -t COMPREPLY < <(compgen -W "run sweep merge summarize plot bench design analyze --help --version" -- "$cur")
    return
  fi

  local groups="--rounds --area --dim-size --dist-stress --distance-par --impact --threshold"
  groups+=" --grid --radius --minority --strength-max"
  local options
  case $command in
    run)
      options="$groups --seed --engine --initial-state --final-state --rounds-csv --help"
      options+=" --measures --states-out --frames --movie --result"
      case $prev in
        --rounds | --area | --dim-size | --dist-stress | --distance-par | --impact | --threshold | \
          --grid | --radius | --minority | --strength-max | --engine)
          mapfile -t COMPREPLY < <(compgen -W "$(_trelvane_cli_values "$prev")" -- "$cur")
          return
          ;;
        --initial-state | --final-state | --rounds-csv | --states-out | --movie | --result)
          compopt -o filenames 2>/dev/null
          mapfile -t COMPREPLY < <(compgen -f -- "$cur")
          return
          ;;
        --frames)
          compopt -o filenames 2>/dev/null
          mapfile -t COMPREPLY < <(compgen -d -- "$cur")
          return
          ;;
        --seed) return ;;
      esac
      ;;
    sweep)
      options="$groups --replicates --design --rows --base-seed --out --rounds-out --resume"
      options+=" --detail --engine --jobs --quiet --ordered --help --measures --movie-of"
      case $prev in
        --rounds | --area | --dim-size | --dist-stress | --distance-par | --impact | --threshold | \
          --grid | --radius | --minority | --strength-max)
          # A comma-separated list of values, or all (as the only item).
          local values
          values=$(_trelvane_cli_values "$prev")
          [[ $cur == *,* || $prev == --grid || $prev == --radius || $prev == --minority ||
            $prev == --strength-max ]] || values+=" all"
          _trelvane_cli_list "$values"
          return
          ;;
        --engine)
          mapfile -t COMPREPLY < <(compgen -W "$(_trelvane_cli_values "$prev")" -- "$cur")
          return
          ;;
        --design | --out | --rounds-out)
          compopt -o filenames 2>/dev/null
          mapfile -t COMPREPLY < <(compgen -f -- "$cur")
          return
          ;;
        --detail)
          compopt -o filenames 2>/dev/null
          mapfile -t COMPREPLY < <(compgen -d -- "$cur")
          return
          ;;
        --replicates | --rows | --base-seed | --jobs) return ;;
      esac
      ;;
    merge)
      options="--out --help"
      # The shards and --out are files.
      if [[ $prev == --out || $cur != -* ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
      fi
      ;;
    summarize)
      options="--by --columns --out --plot --report --rounds --where --ci --boot --seed --help"
      case $prev in
        --by)
          _trelvane_cli_list "${groups//--/}"
          return
          ;;
        --columns)
          local figures="runs extinct extinct_lo extinct_hi won won_lo won_hi grew grew_lo grew_hi"
          figures+=" shrank shrank_lo shrank_hi round_limit no_change unanimity"
          local q s
          for q in share2 rounds last_change; do
            for s in mean sd lo hi degenerate p05 p25 p50 p75 p95; do figures+=" ${q}_$s"; done
          done
          _trelvane_cli_list "$figures"
          return
          ;;
        --out | --plot | --report | --rounds)
          compopt -o filenames 2>/dev/null
          mapfile -t COMPREPLY < <(compgen -f -- "$cur")
          return
          ;;
        --ci)
          mapfile -t COMPREPLY < <(compgen -W "t bootstrap" -- "$cur")
          return
          ;;
        --where | --boot | --seed) return ;;
      esac
      if [[ $cur != -* ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
      fi
      ;;
    plot)
      options="--y --x --color --facet --kind --log-x --range --scales --where --out --help"
      case $prev in
        --kind)
          mapfile -t COMPREPLY < <(compgen -W "line point heatmap bar hist ecdf violin" -- "$cur")
          return
          ;;
        --scales)
          mapfile -t COMPREPLY < <(compgen -W "shared free" -- "$cur")
          return
          ;;
        --out)
          compopt -o filenames 2>/dev/null
          mapfile -t COMPREPLY < <(compgen -f -- "$cur")
          return
          ;;
        --y | --x | --color | --facet | --range | --where) return ;;
      esac
      if [[ $cur != -* ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
      fi
      ;;
    bench)
      options="--combinations --grid --quiet-rounds --repeats --seed --format --dispatch --ranks"
      options+=" --dispatch-runs --help"
      case $prev in
        --combinations | --grid | --quiet-rounds | --repeats | --seed | --ranks | --dispatch-runs)
          return
          ;;
        --format)
          mapfile -t COMPREPLY < <(compgen -W "text csv" -- "$cur")
          return
          ;;
      esac
      ;;
    design)
      options="--method --factor --samples --levels --seed --maximin --scramble --spread"
      options+=" --second-order --out --help"
      case $prev in
        --method)
          mapfile -t COMPREPLY < <(compgen -W "factorial lhs sobol morris saltelli" -- "$cur")
          return
          ;;
        --out)
          compopt -o filenames 2>/dev/null
          mapfile -t COMPREPLY < <(compgen -f -- "$cur")
          return
          ;;
        --factor | --samples | --levels | --seed | --spread) return ;;
      esac
      ;;
    analyze)
      options="--design --rows --response --method --boot --seed --jobs --out --plot --report"
      options+=" --help"
      case $prev in
        --method)
          mapfile -t COMPREPLY < <(compgen -W "morris sobol prcc" -- "$cur")
          return
          ;;
        --design | --rows | --out | --plot | --report)
          compopt -o filenames 2>/dev/null
          mapfile -t COMPREPLY < <(compgen -f -- "$cur")
          return
          ;;
        --response | --boot | --seed | --jobs) return ;;
      esac
      ;;
  esac
  mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
}

complete -F _trelvane_cli trelvane-cli
