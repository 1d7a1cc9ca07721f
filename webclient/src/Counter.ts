namespace Marrowlume {
    // One number for the whole client, for unique element identifiers.
    export class Counter {
        private static value = 0;

        static increment(): number {
            Counter.value += 1;
            return Counter.value;
        }
    }
}
