#!/usr/bin/env bash
# Checks what the include roots and the compiler do not: that SQL text stays in the storage layer and the
# program's query files (*_queries.cpp), that an invoice's kind and its KSeF states are spelled only where
# they are defined, and that no include climbs out of its folder with "../". Prints file:line and the
# rule for each finding; exits 1 when there is any. A grep over the sources: a second or so.
set -uo pipefail
cd "$(dirname "$0")/.."

findings=$(mktemp)
trap 'rm -f "$findings"' EXIT
report() {  # report RULE < lines "file:line:text"
  awk -v rule="$1" '
    NF {
      file = $0; sub(/:.*/, "", file)
      rest = substr($0, length(file) + 2); line = rest; sub(/:.*/, "", line)
      text = substr(rest, length(line) + 2); sub(/^[[:space:]]+/, "", text)
      print file ":" line ": " rule; print "    " text
    }' | tee -a "$findings"
}

# The lines of the given files (file:line:text) with // comments and the text of /* */ lines taken out,
# so that a comment may name a state or show a statement.
code_lines() {
  awk '
    FNR == 1 { block = 0 }
    {
      text = $0
      if (block) { if (index(text, "*/") == 0) next; text = substr(text, index(text, "*/") + 2); block = 0 }
      if (text ~ /^[[:space:]]*\/\*/ && index(text, "*/") == 0) { block = 1; next }
      if (text ~ /^[[:space:]]*\*/) next
      cut = match(text, /(^|[^:])\/\//)
      if (cut) text = substr(text, 1, RSTART)
      print FILENAME ":" FNR ":" text
    }' "$@"
}

program_sources() { find src/apps/quorvex src/controllers src/app src/initializers \( -name '*.cpp' -o -name '*.h' \) | sort; }

# 1. SQL only in storage and *_queries.cpp: statements, conditions and the calls that run them.
mapfile -t sql_files < <(program_sources | grep -v '_queries\.cpp$')
code_lines "${sql_files[@]}" |
  grep -E '"[^"]*\b(SELECT|UPDATE|INSERT INTO|DELETE FROM|WITH RECURSIVE|CREATE TABLE|ALTER TABLE)\b|"[^"]*( = \?|\bIN \(|\bIS (NOT )?NULL\b| (asc|desc)")|[.>]Prepare\(|\.Exec\(|storage::Query\(' |
  report 'SQL belongs in a *_queries.cpp file of the program (or the storage layer), not here'

# 2. The invoice kind's text only in models/invoice_kind.*; the KSeF states' texts only in
#    models/ksef_state.*. E-mail has queue states of its own (models/outgoing_mail.h): its files are not
#    looked at for the KSeF states.
mapfile -t kind_files < <(program_sources | grep -v 'models/invoice_kind\.')
code_lines "${kind_files[@]}" | grep -E "[\"']KOR[\"']" |
  report 'an invoice kind spelled as text: use models::InvoiceKind (models/invoice_kind.h)'
mapfile -t state_files < <(program_sources | grep -v 'models/ksef_state\.' | grep -vi 'mail')
code_lines "${state_files[@]}" | grep -v 'storage::F(' |
  grep -E "[\"'](queued|sending|sent|rejected|offline|uploading|uploaded|numbered|done)[\"']" |
  report 'a KSeF state spelled as text: use models::KsefState or models::SubmissionStage (models/ksef_state.h)'

# 3. Includes name their file from an include root, never by climbing.
grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"\.\./' src tests bench fuzz --include='*.cpp' --include='*.h' |
  report 'an include that climbs with "../": name the file from its include root'

if [ ! -s "$findings" ]; then
  echo "source checks: passed"
  exit 0
fi
echo "source checks: FAILED ($(grep -c '^[^ ]' "$findings") findings above)"
exit 1
