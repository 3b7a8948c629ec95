#!/usr/bin/perl
# Lists the (record number, key) pairs of a character-key NTX file as Perl
# XBase::Index walks it: "recno<TAB>key" per line, key without trailing
# blanks, as raw bytes.  The walk may list an interior key more than once.
use strict;
use warnings;
use XBase::Index;

my $index = XBase::Index->new($ARGV[0], type => 'C') or die XBase::Index->errstr;
$index->prepare_select;
binmode STDOUT;
while (my ($key, $recno) = $index->fetch) {
    $key =~ s/ +$//;
    print "$recno\t$key\n";
}
