#!/usr/bin/perl
# A control point we did not write (Net::UPnP, its own SSDP and SOAP code) finds the MediaServer,
# browses its whole tree, compares the videos under "Folders" with the expected relative paths
# (one a line in EXPECTED) and fetches a byte range of one video, which must equal the file's.
#   browse_tree.pl EXPECTED FOLDER
use strict;
use warnings;
use IO::Socket::INET;
use Net::UPnP::ControlPoint;
use Net::UPnP::AV::MediaServer;

my ($expected_file, $folder) = @ARGV;
open(my $list, '<', $expected_file) or die "cannot read $expected_file";
my %expected = map { chomp; ($_ => 1) } <$list>;
close($list);

# The run's time factor (tests/support/python/lumora_test.py): answers may come later on a busy machine.
my $factor = $ENV{LUMORA_TEST_TIME_FACTOR} || 1;
my $control_point = Net::UPnP::ControlPoint->new();
# Net::UPnP listens until no answer has come for twice MX; the server answers within MX.
my @servers = grep { $_->getdevicetype() eq 'urn:schemas-upnp-org:device:MediaServer:1' }
    $control_point->search(st => 'urn:schemas-upnp-org:device:MediaServer:1', mx => int(2 * $factor + 0.999));
die "FAILED: no MediaServer found\n" unless @servers;
my $device = $servers[0];
die "FAILED: friendly name " . $device->getfriendlyname() . "\n" unless $device->getfriendlyname() =~ /^Lumora - /;
my $server = Net::UPnP::AV::MediaServer->new();
$server->setdevice($device);

sub unpercent { my ($text) = @_; $text =~ s/%([0-9A-Fa-f]{2})/chr(hex($1))/ge; return $text; }

my %found;
my $containers = 0;
my $some_url;
sub walk {
    my ($id, $depth) = @_;
    die "FAILED: the tree is deeper than any folder\n" if $depth > 20;
    for my $content ($server->getcontentlist(ObjectID => $id)) {
        if ($content->iscontainer()) {
            $containers++;
            walk($content->getid(), $depth + 1);
        } else {
            my $url = $content->geturl();
            die "FAILED: item without a res: " . $content->getid() . "\n" unless $url;
            my ($key) = $url =~ m{/res/([^/?]+)$} or die "FAILED: res URL $url\n";
            $found{unpercent($key)} = $url if $id =~ /^F/;
            $some_url //= $url;
        }
    }
}
walk('0', 0);
my @missing = grep { !$found{$_} } sort keys %expected;
my @extra = grep { !$expected{$_} } sort keys %found;
die "FAILED: missing @missing; not in the folder @extra\n" if @missing || @extra;
die "FAILED: only $containers containers\n" if $containers < 3;

# A byte range of one video, over a plain socket, against the file on disk.
my ($path_key) = $some_url =~ m{/res/([^/?]+)$};
my $relative = unpercent($path_key);
my ($host, $port, $path) = $some_url =~ m{^http://([^:/]+):(\d+)(/.*)$} or die "FAILED: url $some_url\n";
my $socket = IO::Socket::INET->new(PeerAddr => $host, PeerPort => $port, Timeout => 10 * $factor) or die "FAILED: connect\n";
print $socket "GET $path HTTP/1.1\r\nHost: $host:$port\r\nRange: bytes=100-1123\r\nConnection: close\r\n\r\n";
local $/;
my $answer = <$socket>;
close($socket);
my ($head, $body) = split(/\r\n\r\n/, $answer, 2);
die "FAILED: range answer $head\n" unless $head =~ m{^HTTP/1\.1 206} && $head =~ m{Content-Range: bytes 100-1123/}i;
open(my $file, '<:raw', "$folder/$relative") or die "FAILED: cannot open $folder/$relative\n";
seek($file, 100, 0);
read($file, my $bytes, 1024);
close($file);
die "FAILED: the range's bytes differ from the file's\n" unless $body eq $bytes;
print "browsed " . scalar(keys %found) . " videos in $containers containers; a range of $relative matched\n";
