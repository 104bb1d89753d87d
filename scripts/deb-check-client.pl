#!/usr/bin/perl
# A small NFS version 2 client over UDP for scripts/deb-check.sh, in the perl
# every Debian system has (the chroot holds no NFS client for version 2):
#   deb-check-client.pl HOST EXPORT write DIR NAME TEXT
#   deb-check-client.pl HOST EXPORT remove DIR NAME
# mounts EXPORT (mount version 1, port 1058). write: CREATE NAME in the
# export's root, WRITE TEXT, READ it back, GETATTR, SETATTR it read-only and
# writable again, SETATTR its time, LOOKUP, MKDIR DIR, RENAME NAME into DIR,
# READDIR DIR, STATFS; DIR/NAME stays on the drive. remove: REMOVE DIR/NAME,
# RMDIR DIR. Prints one line per call and exits 0 when every call succeeded;
# a CREATE refused with NFSERR_ROFS exits 30.
use strict;
use warnings;
use IO::Socket::INET;

my ($host, $export, $action, $dir, $name, $text) = @ARGV;
die "usage: $0 HOST EXPORT write DIR NAME TEXT | remove DIR NAME\n"
    unless defined $name && ($action eq 'remove' || ($action eq 'write' && defined $text));
my $xid = $$ << 16;
my $unset = 0xffffffff;

# One call of PROG VERS PROC with ARGS (XDR bytes), AUTH_NULL, to PORT;
# returns the results after an accepted, successful reply. Three tries.
sub call {
    my ($port, $prog, $vers, $proc, $args) = @_;
    my $sock = IO::Socket::INET->new(Proto => 'udp', PeerAddr => $host, PeerPort => $port)
        or die "socket: $!\n";
    $xid++;
    my $msg = pack('N6', $xid, 0, 2, $prog, $vers, $proc) . pack('N4', 0, 0, 0, 0) . $args;
    for my $try (1 .. 3) {
        $sock->send($msg) or die "send: $!\n";
        my $rin = '';
        vec($rin, fileno($sock), 1) = 1;
        next unless select(my $rout = $rin, undef, undef, 3);
        my $reply;
        next unless defined $sock->recv($reply, 65536) && length($reply) >= 24;
        my ($rxid, $type, $stat, $vflavor, $vlen) = unpack('N5', $reply);
        next unless $rxid == $xid && $type == 1;
        die "call $prog/$vers/$proc denied\n" if $stat != 0;
        my $off = 20 + (($vlen + 3) & ~3);
        my $accept = unpack('N', substr($reply, $off, 4));
        die "call $prog/$vers/$proc not accepted ($accept)\n" if $accept != 0;
        return substr($reply, $off + 4);
    }
    die "no reply to $prog/$vers/$proc\n";
}

sub xdr_string { my ($s) = @_; my $pad = (4 - length($s) % 4) % 4; return pack('N', length $s) . $s . ("\0" x $pad); }
sub nfs { my ($proc, $args) = @_; return call(2049, 100003, 2, $proc, $args); }
# A call whose reply starts with its status: prints WHAT and the status,
# exits 1 unless it is 0; returns the reply.
sub ok {
    my ($what, $reply) = @_;
    my $status = unpack('N', $reply);
    print "$what: status $status\n";
    exit 1 if $status != 0;
    return $reply;
}
sub sattr { my ($mode, $mtime) = @_; return pack('N8', $mode, $unset, $unset, $unset, $unset, $unset, defined $mtime ? ($mtime, 0) : ($unset, $unset)); }
sub mode_of { my ($reply) = @_; return unpack('N', substr($reply, 8, 4)) & 07777; }   # fattr after the status
sub diropargs { my ($handle, $n) = @_; return $handle . xdr_string($n); }

my $r = call(1058, 100005, 1, 1, xdr_string($export));
my $status = unpack('N', $r);
die "MNT $export: status $status\n" if $status != 0;
my $root = substr($r, 4, 32);
print "MNT $export: ok\n";

if ($action eq 'remove') {
    my $d = substr(ok("LOOKUP $dir", nfs(4, diropargs($root, $dir))), 4, 32);
    ok("REMOVE $dir/$name", nfs(10, diropargs($d, $name)));
    ok("RMDIR $dir", nfs(15, diropargs($root, $dir)));
    exit 0;
}

$r = nfs(9, diropargs($root, $name) . sattr(0644));
$status = unpack('N', $r);
print "CREATE $name: status $status\n";
exit 30 if $status == 30;
exit 1 if $status != 0;
my $file = substr($r, 4, 32);

ok("WRITE " . length($text) . " bytes", nfs(8, $file . pack('N3', 0, 0, 0) . xdr_string($text)));
$r = ok("READ", nfs(6, $file . pack('N3', 0, 8192, 0)));
my $len = unpack('N', substr($r, 4 + 17 * 4, 4));
my $data = substr($r, 4 + 17 * 4 + 4, $len);
print "READ: " . ($data eq $text ? "the bytes written" : "other bytes: '$data'") . "\n";
exit 1 if $data ne $text;
ok("GETATTR", nfs(1, $file));
$r = ok("SETATTR mode 0444", nfs(2, $file . sattr(0444)));
printf "SETATTR: mode %04o\n", mode_of($r);
exit 1 if mode_of($r) & 0222;
$r = ok("SETATTR mode 0644", nfs(2, $file . sattr(0644)));
printf "SETATTR: mode %04o\n", mode_of($r);
exit 1 unless mode_of($r) & 0200;
ok("SETATTR mtime", nfs(2, $file . sattr($unset, 1000000000)));
ok("LOOKUP $name", nfs(4, diropargs($root, $name)));
my $d = substr(ok("MKDIR $dir", nfs(14, diropargs($root, $dir) . sattr(0755))), 4, 32);
ok("RENAME $name $dir/$name", nfs(11, diropargs($root, $name) . diropargs($d, $name)));

$r = ok("READDIR $dir", nfs(16, $d . pack('N2', 0, 8192)));
my ($off, @names) = (4);
while (unpack('N', substr($r, $off, 4))) {
    my $nlen = unpack('N', substr($r, $off + 8, 4));
    push @names, substr($r, $off + 12, $nlen);
    $off += 12 + (($nlen + 3) & ~3) + 4;
}
my $listed = grep { uc($_) eq uc($name) } @names;
print "READDIR: " . scalar(@names) . " names, $name " . ($listed ? "among them" : "missing") . "\n";
exit 1 unless $listed;
ok("STATFS", nfs(17, $root));
exit 0;
