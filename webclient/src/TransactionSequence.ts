/// <reference path="Transaction.ts" />
namespace Marrowlume {
    // Overlapping requests: only the reply of the most recently started one is delivered.
    export class TransactionSequence {
        private last: Transaction | null = null;

        perform(path: string, request: unknown, successHandler: SuccessHandler, errorHandler: ErrorHandler): void {
            const transaction = new Transaction();
            this.last = transaction;
            transaction.perform(
                path,
                request,
                (reply) => {
                    if (this.last === transaction) {
                        successHandler(reply);
                    }
                },
                (error) => {
                    if (this.last === transaction) {
                        errorHandler(error);
                    }
                },
            );
        }
    }
}
