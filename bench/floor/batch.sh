#!/usr/bin/env bash
# The floor of an unattended batch run: what the standard tools need to do the same steps for
# every unit project under a folder. For each project, unzip extracts the archive twice (once
# where the host opens it, once where the comparison reads the stored model); one sqlite3 shell
# then takes every project in turn: it restores the stored model and the model to upgrade into
# memory, applies the migration scripts to the latter and writes one report file with both
# project costs. Nothing is checked beyond what the tools check themselves, and the shell is
# started once for the whole batch, as the host is.
# Usage: bench/floor/batch.sh PROJECTS MIGRATIONS WORK
#   PROJECTS    folder of unit projects (*.KPJ5, *.DWR3, any letter case, in subfolders)
#   MIGRATIONS  folder of the unit migration scripts (0002.sql, ...), applied in name order
#   WORK        a new folder for the extracted files and the reports (left for the caller)
set -euo pipefail
projects=$1
migrations=$2
work=$3
mkdir "$work"

scripts=
for script in "$migrations"/[0-9]*.sql; do scripts+=".read '$script'"$'\n'; done

n=0
commands="$work/commands.sql"
while IFS= read -r -d '' archive; do
  n=$((n + 1))
  # unzip makes the folder; every project gets its own, so nothing has to be removed between.
  unzip -qo "$archive" -d "$work/$n-host"
  unzip -qo "$archive" -d "$work/$n-stored"
  stored=("$work/$n-stored/"*.[Rr][Dd][Mm])
  opened=("$work/$n-host/"*.[Rr][Dd][Mm])
  {
    printf '%s\n' ".open :memory:" "ATTACH ':memory:' AS stored;" ".restore stored '${stored[0]}'" \
      ".restore main '${opened[0]}'"
    printf '%s' "$scripts"
    printf '%s\n' ".once '$work/$n.txt'" \
      "SELECT '$archive', s.\"Amount\", m.\"Amount\" FROM stored.\"Summary\" AS s, main.\"Summary\" AS m" \
      " WHERE s.\"GrossRateTypeID\" = 1 AND m.\"GrossRateTypeID\" = 1;"
  } >>"$commands"
done < <(find "$projects" -type f \( -iname '*.kpj5' -o -iname '*.dwr3' \) -print0)
sqlite3 -bail :memory: <"$commands"
echo "$n"
