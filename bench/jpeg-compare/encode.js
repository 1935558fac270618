// sharp's JPEG encoders for the bench scripts.
//   node encode.js one IN OUT QUALITY [mozjpeg]
//     encodes one picture as it is (no resize) at QUALITY, with mozjpeg's trellis quantisation,
//     scan optimisation and tables when asked (sharp's `mozjpeg: true`), else libjpeg-turbo's.
//   node encode.js batch OUTDIR SIZE QUALITY [mozjpeg] < list of files
//     fits every file within SIZE×SIZE pixels (never enlarged) and encodes it at QUALITY, as many
//     at once as the machine has cores (UV_THREADPOOL_SIZE should be set to that count too).
'use strict';
const path = require('path');
const os = require('os');
const sharp = require('sharp');

async function main() {
    const [mode, ...args] = process.argv.slice(2);
    if (mode === 'one') {
        const [input, output, quality, moz] = args;
        await sharp(input).jpeg({ quality: Number(quality), mozjpeg: moz === 'mozjpeg' }).toFile(output);
        return;
    }
    if (mode === 'batch') {
        const [outDir, size, quality, moz] = args;
        const files = require('fs').readFileSync(0, 'utf8').split('\n').filter(Boolean);
        let next = 0;
        const worker = async () => {
            while (next < files.length) {
                const file = files[next++];
                const out = path.join(outDir, path.basename(file).replace(/\.[^.]*$/, '') + '.jpg');
                await sharp(file)
                    .rotate()
                    .resize(Number(size), Number(size), { fit: 'inside', withoutEnlargement: true })
                    .jpeg({ quality: Number(quality), mozjpeg: moz === 'mozjpeg' })
                    .toFile(out);
            }
        };
        const jobs = Number(process.env.JOBS) || os.availableParallelism();
        await Promise.all(Array.from({ length: jobs }, worker));
        return;
    }
    throw new Error('usage: encode.js one IN OUT QUALITY [mozjpeg] | batch OUTDIR SIZE QUALITY [mozjpeg] < files');
}

main().catch((error) => {
    console.error(error.message);
    process.exit(1);
});
