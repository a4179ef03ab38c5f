#!/usr/bin/env bash
# Snakemake --cluster-status for Slurm: prints running, success or failed for
# the job id sbatch --parsable gave ("123" or "123;cluster"). Asks the
# controller first, then accounting (sacct), then the job completion file
# (sacct -c) of clusters without accounting. A job nobody knows has failed:
# the controller knows a job from the moment sbatch returns its id, so an
# unknown job is one that was lost (snakemake then reruns or stops instead
# of waiting for it forever).
set -uo pipefail
id=${1:-}
id=${id%%;*}
if ! [[ $id =~ ^[0-9_]+$ ]]; then
  echo "usage: status.sh JOBID" >&2
  exit 2
fi
state=$(scontrol show job "$id" -o 2>/dev/null | grep -o 'JobState=[A-Z_]*' | head -n1 | cut -d= -f2)
[ -n "$state" ] || state=$(sacct -n -P -X -j "$id" -o state 2>/dev/null | tail -n1 | awk '{print $1}')
[ -n "$state" ] || state=$(sacct -c -n -P -j "$id" -o state 2>/dev/null | tail -n1 | awk '{print $1}')
case $state in
  COMPLETED) echo success ;;
  PENDING|RUNNING|CONFIGURING|COMPLETING|SUSPENDED|REQUEUED|REQUEUE_HOLD|RESIZING|SIGNALING|STAGE_OUT|STOPPED)
    echo running ;;
  *) echo failed ;;
esac
