#!/usr/bin/perl
# The count of pages joined, written plainly to check tag_counter_site
# against: names of any length, and the pages each is met in.
#
#	perl count-model.pl [--pages] [--tsv] FILE...
# Each FILE is one page, read as it is ('-' is standard input).
use strict;
use warnings;

my ($pages, $tsv) = (0, 0);
my @files = grep { $_ eq '--pages' ? !($pages = 1) : $_ eq '--tsv' ? !($tsv = 1) : 1 } @ARGV;
my (%seen, @order);	# name -> [count, pages, last page met]

for my $page (0 .. $#files) {
	my $fh;
	if ($files[$page] eq '-') {
		$fh = \*STDIN;
	} else {
		open $fh, '<', $files[$page] or die "$files[$page]: $!\n";
	}
	binmode $fh;
	my $t = do { local $/; <$fh> } // '';
	$t =~ tr/\t\0\x1a/   /;
	$t .= "\n" if length $t && substr($t, -1) ne "\n";
	# A terminator is never a "<": the next name is sought from it.
	while ($t =~ /<([^> \/\n]*)/g) {
		my $name = $1;
		# CR LF is a line feed: the CR is not the name's.
		$name =~ s/\r\z// if pos($t) == length $t || substr($t, pos($t), 1) eq "\n";
		next if $name eq '';
		my $e = $seen{$name} //= do { push @order, $name; [0, 0, -1] };
		$e->[0]++;
		@$e[1, 2] = ($e->[1] + 1, $page) if $e->[2] != $page;
	}
}

binmode STDOUT;
print $pages ? "name\tcount\tpages\n" : "name\tcount\n" if $tsv;
for my $name (@order) {
	my ($count, $n) = @{$seen{$name}};
	if ($tsv) {
		(my $cell = $name) =~ s/([\\\r])/$1 eq "\r" ? '\\r' : '\\\\'/ge;
		print "$cell\t$count", $pages ? "\t$n" : '', "\n";
	} else {
		print "$name found: $count", $pages ? " in $n pages" : '', "\r\n";
	}
}
