#!/usr/bin/env bash
# Makes the seed corpus of the fuzz targets with xbtool: small valid tables,
# memo files and indexes (one subdirectory per target), and expression texts.
#   make_corpus.sh XBTOOL OUTDIR
# Generated at every run and never committed.
set -euo pipefail

xbtool=$(realpath "$1")
out=$(realpath -m "$2")
rm -rf "$out"
mkdir -p "$out"/{dbf_fuzz,dbt_fuzz,ntx_fuzz,expr_fuzz}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat > towary.str <<'STR'
KOD,C,8,0
NAZWA,C,30,0
ILOSC,N,8,2
SZT,N,5,0
DATA,D,8,0
AKTYWNY,L,1,0
OPIS,M,10,0
STR
{
  echo ',KOD,NAZWA,ILOSC,SZT,DATA,AKTYWNY,OPIS'
  echo ',A-01,Żółta śruba M6,12.50,3,20240229,T,"pierwsza linia'
  echo 'druga"'
  echo '*,A-02,Łożysko,-3.25,-1,,F,krótki'
  echo ',B-01,Ćma,0.00,0,19991231,,'
  printf ',B-02,Ąb,-123.40,99999,20260101,T,%s\n' "$(head -c 700 /dev/zero | tr '\0' 'x')"
  echo ',C-01,Cukier,,,,F,ostatni'
} > towary.csv
"$xbtool" create towary.dbf towary.str
"$xbtool" load towary.dbf < towary.csv 2>/dev/null

printf 'DLUGI,C,300,0\nN,N,20,4\n' > dlugi.str
"$xbtool" create dlugi.dbf dlugi.str
printf 'DLUGI,N\n%s,-1234567.8901\n,\n' "$(head -c 300 /dev/zero | tr '\0' 'q')" | "$xbtool" load dlugi.dbf 2>/dev/null

printf 'KOD,C,10,0\n' > kody.str
"$xbtool" create kody.dbf kody.str
{
  echo 'KOD'
  for i in $(seq 1 400); do printf 'K%05d\n' $(((i * 7919) % 100000)); done
} | "$xbtool" load kody.dbf 2>/dev/null

"$xbtool" create pusta.dbf kody.str

cp towary.dbf dlugi.dbf kody.dbf pusta.dbf "$out/dbf_fuzz/"
cp towary.dbt "$out/dbt_fuzz/"

# Indexes need the expression compiler and the index writer.
built=0
for spec in "towary.dbf nazwa.ntx NAZWA" "towary.dbf ilosc.ntx ILOSC" \
            "towary.dbf data.ntx DATA" "towary.dbf akt.ntx AKTYWNY" \
            "kody.dbf kody.ntx KOD" "pusta.dbf pusta.ntx KOD"; do
  set -- $spec
  if "$xbtool" index "$1" "$2" "$3" 2>/dev/null; then
    cp "$2" "$out/ntx_fuzz/"
    built=$((built + 1))
  fi
done
if "$xbtool" index towary.dbf for.ntx "KOD + DTOS(DATA)" "AKTYWNY .AND. ILOSC > 0" 2>/dev/null; then
  cp for.ntx "$out/ntx_fuzz/"
  built=$((built + 1))
fi
[ "$built" -gt 0 ] || echo "make_corpus: no index could be built; ntx_fuzz starts from nothing"

i=0
while IFS= read -r expr; do
  printf '%s' "$expr" > "$out/expr_fuzz/seed$i"
  i=$((i + 1))
done <<'EXPRS'
KOD
FIELD->NAZWA
MG->ILOSC * 2 + 1
UPPER(NAZWA) + DTOS(DATA)
KOD + STR(ILOSC, 10, 2)
IIF(AKTYWNY, "T", "N") + SUBSTR(NAZWA, 2, 3)
AKTYWNY .AND. ILOSC > 0 .OR. .NOT. EMPTY(DATAZ)
DESCEND(NAZWA)
DATA - 30 < CTOD("01.01.24")
"abc" $ LOWER(NAZWA)
LEN(TRIM(OPIS)) >= 5
VAL("12.5") + ROUND(CENA, 2) / 3
LEFT(KOD, 3) == "A" + CHR(165) + CHR(136)
EXPRS

for d in "$out"/*; do echo "make_corpus: $(ls "$d" | wc -l) seeds for $(basename "$d")"; done
