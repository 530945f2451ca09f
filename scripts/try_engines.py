#!/usr/bin/env python3
"""The shard recipes of docs/scale.md on real engines, on this machine: GNU parallel with
--sshlogin over two logins to an sshd started on localhost with a key made here, and a job
array on a one-node Slurm (slurmctld and slurmd, with a munged of its own) started here. Each
merged report folder is compared with a lone run over the whole project folder, byte for byte
(the results files' times excepted, the journal by its records). Every daemon is started on
loopback with files in a private folder, and stopped at the end.

usage: try_engines.py --bin BIN_DIR --docs DOCS_DIR   (make try-engines)
(TRY_ENGINES_KEEP=1 keeps the private folder: the daemons' logs, the shards.)
"""
import argparse
import getpass
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'tool'))
sys.dont_write_bytecode = True
import scale_runs as scale  # noqa: E402

SHARDS = 3
STARTED = []  # the daemons started here, stopped at the end in reverse


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def start(name, command, log):
    process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    STARTED.append((name, process))
    return process


def stop_all():
    for name, process in reversed(STARTED):
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
    STARTED.clear()


def wait_for(what, ready, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if ready():
            return True
        time.sleep(0.2)
    sys.exit('try-engines: %s did not come up' % what)


def sshd(private):
    """An sshd on 127.0.0.1 accepting a key made here for this user, and an ssh config naming it
    twice (two logins, as two machines)."""
    keys = os.path.join(private, 'sshd')
    os.makedirs(keys, mode=0o700)
    host_key, user_key = os.path.join(keys, 'host_key'), os.path.join(keys, 'user_key')
    for key in (host_key, user_key):
        subprocess.run(['ssh-keygen', '-q', '-t', 'ed25519', '-N', '', '-f', key], check=True)
    shutil.copy(user_key + '.pub', os.path.join(keys, 'authorized_keys'))
    port = free_port()
    config = os.path.join(keys, 'sshd_config')
    with open(config, 'w') as f:
        f.write('ListenAddress 127.0.0.1\nPort %d\nHostKey %s\nAuthorizedKeysFile %s\nPidFile %s\n'
                'PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n'
                'PermitRootLogin prohibit-password\nAcceptEnv *\n'
                % (port, host_key, os.path.join(keys, 'authorized_keys'), os.path.join(keys, 'sshd.pid')))
    os.makedirs('/run/sshd', exist_ok=True)  # sshd's privilege separation folder
    start('sshd', ['/usr/sbin/sshd', '-D', '-e', '-f', config], open(os.path.join(keys, 'sshd.log'), 'w'))
    client = os.path.join(keys, 'ssh_config')
    with open(client, 'w') as f:
        for name in ('kpj5-one', 'kpj5-two'):
            f.write('Host %s\n  HostName 127.0.0.1\n  Port %d\n  User %s\n  IdentityFile %s\n  IdentitiesOnly yes\n'
                    '  StrictHostKeyChecking no\n  UserKnownHostsFile %s\n  BatchMode yes\n'
                    % (name, port, getpass.getuser(), user_key, os.path.join(keys, 'known_hosts')))
    ssh = 'ssh -F %s' % client

    def answers():
        return subprocess.run(ssh.split() + ['kpj5-one', 'true'], capture_output=True).returncode == 0
    wait_for('sshd', answers)
    return ssh


def slurm(private):
    """A munged with a key of its own and a one-node Slurm cluster on loopback; the environment
    that points sbatch at it."""
    folder = os.path.join(private, 'slurm-cluster')
    os.makedirs(folder, mode=0o755)  # munged's socket is reached through it
    key = os.path.join(folder, 'munge.key')
    with open(os.open(key, os.O_WRONLY | os.O_CREAT, 0o600), 'wb') as f:
        f.write(os.urandom(1024))
    munge_socket = os.path.join(folder, 'munge.socket')
    start('munged', ['munged', '--foreground', '--force', '--socket', munge_socket, '--key-file', key,
                     '--pid-file', os.path.join(folder, 'munged.pid'), '--log-file', os.path.join(folder, 'munged.log'),
                     '--seed-file', os.path.join(folder, 'munged.seed')],
          open(os.path.join(folder, 'munged.out'), 'w'))
    wait_for('munged', lambda: os.path.exists(munge_socket))
    user = getpass.getuser()
    cpus = max(SHARDS, os.cpu_count() or 1)
    conf = os.path.join(folder, 'slurm.conf')
    with open(conf, 'w') as f:
        f.write('\n'.join([
            'ClusterName=kpj5try', 'SlurmctldHost=%s(127.0.0.1)' % socket.gethostname(), 'SlurmUser=%s' % user, 'SlurmdUser=%s' % user,
            'SlurmctldPort=%d' % free_port(), 'SlurmdPort=%d' % free_port(),
            'AuthType=auth/munge', 'CredType=cred/munge', 'AuthInfo=socket=%s' % munge_socket,
            'StateSaveLocation=%s/state' % folder, 'SlurmdSpoolDir=%s/spool' % folder,
            'SlurmctldPidFile=%s/slurmctld.pid' % folder, 'SlurmdPidFile=%s/slurmd.pid' % folder,
            'SlurmctldLogFile=%s/slurmctld.log' % folder, 'SlurmdLogFile=%s/slurmd.log' % folder,
            'ProctrackType=proctrack/linuxproc', 'TaskPlugin=task/none', 'JobAcctGatherType=jobacct_gather/none',
            'AccountingStorageType=accounting_storage/none', 'SchedulerType=sched/builtin',
            'SelectType=select/cons_tres', 'SelectTypeParameters=CR_Core', 'MpiDefault=none', 'ReturnToService=2',
            'NodeName=kpj5node NodeHostname=%s NodeAddr=127.0.0.1 CPUs=%d State=UNKNOWN' % (socket.gethostname(), cpus),
            'PartitionName=try Nodes=kpj5node Default=YES MaxTime=INFINITE State=UP', '']))
    for sub in ('state', 'spool'):
        os.makedirs(os.path.join(folder, sub))
    env = dict(os.environ, SLURM_CONF=conf)
    start('slurmctld', ['slurmctld', '-D', '-i', '-f', conf], open(os.path.join(folder, 'slurmctld.out'), 'w'))
    start('slurmd', ['slurmd', '-D', '-N', 'kpj5node', '-f', conf], open(os.path.join(folder, 'slurmd.out'), 'w'))

    def idle():
        result = subprocess.run(['sinfo', '-h', '-N', '-o', '%t'], capture_output=True, text=True, env=env)
        return result.returncode == 0 and result.stdout.strip() in ('idle', 'mix', 'alloc')
    wait_for('slurmd', idle, 60)
    return env


def recipe_run(docs, step, env, work):
    result = subprocess.run(['bash', '-euo', 'pipefail', '-c', scale.recipe(docs, step)], env=env, cwd=work,
                            capture_output=True, text=True)
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', required=True)
    parser.add_argument('--docs', required=True)
    options = parser.parse_args()
    bin_dir = os.path.abspath(options.bin)
    scale.HOST = os.path.join(bin_dir, 'kpj5host')
    private = tempfile.mkdtemp(prefix='kpj5-engines-')
    os.chmod(private, 0o755)  # the daemons' users read their configuration below it
    outcome = []
    try:
        passwords = os.path.join(private, 'passwords')
        with open(os.open(passwords, os.O_WRONLY | os.O_CREAT, 0o600), 'w') as f:
            f.write('*\tdemo1234\n')
        projects = os.path.join(private, 'projects')
        scale.make_projects(bin_dir, projects, 2)
        lone_work = os.path.join(private, 'lone-run')
        os.makedirs(lone_work)
        engines = [('GNU parallel over ssh (two logins to an sshd on localhost)', 'ssh', lambda: {
                        'PARALLEL_SSH': sshd(private), 'LOGINS': '2/kpj5-one,2/kpj5-two'}),
                   ('a job array on a one-node Slurm', 'slurm', lambda: slurm(private))]
        for title, step, setup in engines:
            work = os.path.join(private, step)
            os.makedirs(work)
            # The lone run writes into the folder the merge will write: the results name it.
            out = os.path.join(work, 'out')
            reference, status, _ = scale.lone_run(work, projects, passwords)
            os.makedirs(out)
            env = dict(os.environ, **setup())
            env.update(KPJ5HOST=scale.HOST, PROJECTS=projects, PASSWORDS=passwords, OUT=out, SHARDS=str(SHARDS),
                       WORK=work)
            started = time.monotonic()
            result = recipe_run(options.docs, step, env, work)
            shards = sorted(d for d in os.listdir(work) if d.startswith('shard-'))
            scale.check(result.returncode == status, '%s: the merge ends as the lone run (%d, %d: %s)'
                        % (title, result.returncode, status, result.stderr.strip()[-2000:]))
            scale.check(len(shards) == SHARDS, '%s: %d shard folders came back (%s)' % (title, SHARDS, shards))
            same = scale.same_tree(out, reference, title + ': the merged tree')
            outcome.append('%s: %d shards, merged %s the lone run (%.1f s)'
                           % (title, len(shards), 'equal to' if same else 'NOT equal to', time.monotonic() - started))
    finally:
        stop_all()
        if os.environ.get('TRY_ENGINES_KEEP'):
            print('kept ' + private, file=sys.stderr)
        else:
            shutil.rmtree(private, ignore_errors=True)
    for line in outcome:
        print(line)
    if scale.FAILURES:
        print('%d failures' % len(scale.FAILURES), file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
