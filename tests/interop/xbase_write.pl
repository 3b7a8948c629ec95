#!/usr/bin/perl
# Writes a table with Perl XBase from the rows on standard input, so that
# our reader is tried on files another program wrote.
#   xbase_write.pl FILE.DBF 'NAME:TYPE:WIDTH:DEC,...'  < rows
# Each row: tab-separated, first cell '*' to delete the record after writing
# it, then one UTF-8 cell per field (dates YYYYMMDD, logicals T/F, empty =
# left blank), escaped as the dump scripts print them (\t \n \r \\).
use strict;
use warnings;
use Encode qw(encode decode);
use XBase;

my ($file, $spec) = @ARGV;
my (@names, @types, @lens, @decs);
for my $f (split /,/, $spec) {
    my ($n, $t, $l, $d) = split /:/, $f;
    push @names, $n; push @types, $t; push @lens, $l; push @decs, $d;
}
unlink $file;
(my $memo = $file) =~ s/\.dbf$/.dbt/i;
unlink $memo;
my $table = XBase->create(name => $file, field_names => \@names, field_types => \@types,
                          field_lengths => \@lens, field_decimals => \@decs)
    or die XBase->errstr;

my $recno = 0;
while (my $line = <STDIN>) {
    chomp $line;
    my ($mark, @cells) = split /\t/, decode('UTF-8', $line), -1;
    my @values;
    for my $i (0 .. $#names) {
        my $c = $cells[$i];
        if (!defined $c || $c eq '') { push @values, undef; next; }
        my %unescape = ('t' => "\t", 'n' => "\n", 'r' => "\r", '\\' => '\\');
        $c =~ s/\\([tnr\\])/$unescape{$1}/g;
        if ($types[$i] eq 'L') { push @values, ($c eq 'T' ? 1 : 0); }
        elsif ($types[$i] =~ /^[ND]$/) { push @values, $c + 0; }
        else { push @values, encode('cp852', $c); }
    }
    $table->set_record($recno, @values) or die $table->errstr;
    if ($mark eq '*') { $table->delete_record($recno) or die $table->errstr; }
    $recno++;
}
$table->close or die XBase->errstr;
