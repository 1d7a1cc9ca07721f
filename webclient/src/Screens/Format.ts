namespace Marrowlume {
    // Commas before the last three and the last six digits: 1234567 is "1,234,567", 1234567890 "1234,567,890".
    export function groupNumber(value: number): string {
        const digits = String(value);
        if (digits.length > 6) {
            return digits.slice(0, -6) + "," + digits.slice(-6, -3) + "," + digits.slice(-3);
        }
        if (digits.length > 3) {
            return digits.slice(0, -3) + "," + digits.slice(-3);
        }
        return digits;
    }

    // Bytes as whole MiB, halves upwards.
    export function mebibytes(bytes: number): number {
        return Math.round(bytes / 1024 / 1024);
    }
}
