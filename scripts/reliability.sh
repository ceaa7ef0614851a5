#!/usr/bin/env bash
# Placeholder until the reliability gate lands.
exit 0
