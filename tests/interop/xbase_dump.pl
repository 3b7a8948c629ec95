#!/usr/bin/perl
# Prints a table as the independent reader Perl XBase sees it, in the line
# format of dbfread_dump.py (but in record order, deleted records in place).
use strict;
use warnings;
use Encode qw(decode);
use XBase;

my $table = XBase->new($ARGV[0]) or die XBase->errstr;
my @names = $table->field_names;
my @types = $table->field_types;
my @decs = $table->field_decimals;
binmode STDOUT, ':encoding(UTF-8)';

sub norm {
    my ($type, $dec, $v) = @_;
    return '' unless defined $v;
    if ($type eq 'N' || $type eq 'F') { return sprintf('%.*f', $dec, $v); }
    if ($type eq 'D') { return sprintf('%08d', $v); }
    if ($type eq 'L') { return $v ? 'T' : 'F'; }
    my $text = decode('cp852', $v);
    $text =~ s/ +$// if $type eq 'C';
    $text =~ s/\\/\\\\/g;
    $text =~ s/\t/\\t/g;
    $text =~ s/\n/\\n/g;
    $text =~ s/\r/\\r/g;
    return $text;
}

for my $i (0 .. $table->last_record) {
    my ($deleted, @values) = $table->get_record($i);
    die $table->errstr unless defined $deleted;
    my @cells = ($deleted ? '*' : ' ');
    push @cells, norm($types[$_], $decs[$_], $values[$_]) for 0 .. $#names;
    print join("\t", @cells), "\n";
}
$table->close;
