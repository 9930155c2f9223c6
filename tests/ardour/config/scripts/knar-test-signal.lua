ardour {
	["type"]    = "dsp",
	name        = "KNAR Test Signal",
	category    = "Utility",
	license     = "MIT",
	author      = "ZUV Audio",
	description = [[Replaces its input with a test signal for ZUV KNAR's tests: decaying hits
over a low tone with a little noise, computed from the transport position, so
that every export of the same range holds the same samples; silence while the
transport stands and during the session's first second (where an export's
pre-roll runs), so that the plug-in meets the signal at rest.]]
}

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

local rate = 48000

function dsp_init (sampleRate)
	rate = sampleRate
end

-- A value in [-1, 1) for a sample position, the same on every run.
local function hash (n)
	local x = (n * 1103515245 + 12345) % 2147483648
	x = (x * 1103515245 + 12345) % 2147483648
	return x / 1073741824 - 1
end

function dsp_run (ins, outs, n_samples)
	local rolling = Session:transport_rolling ()
	local position = Session:transport_sample ()

	for c = 1, #outs do
		local samples = {}

		for i = 1, n_samples do
			local n = position + i - 1
			local t = n / rate

			if rolling and t >= 1 then
				local hit = math.exp (-(t % 0.25) * 30) * (0.4 + 0.4 * ((math.floor (t / 0.25) % 3) / 2))
				samples[i] = (0.04 + hit) * math.sin (2 * math.pi * 110 * t) + 0.02 * hash (n * 2 + c)
			else
				samples[i] = 0
			end
		end

		outs[c]:set_table (samples, n_samples)
	end
end
