"""Helpers of the real-host tests (tests/hosts): deadlines, processes, the
build's paths and the plug-in's facts, audio comparison, the X display."""
